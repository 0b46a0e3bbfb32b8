#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>

namespace tovik::platform {

// Creates `directory` and every missing parent, with permission bits 0755 where the
// platform has modes. An existing directory is no error; an existing file is.
Status createDirectories(const std::filesystem::path &directory);

// A file opened write-only, created when missing and truncated when present.
// The handle is closed when the object goes out of scope; call close() to see its error.
class OutputFile {
public:
  class Impl;

  // `mode` gives the new file's permission bits (before the umask). Windows has only the
  // owner-write bit: without it the file is created read-only.
  [[nodiscard]] static Result<OutputFile> create(const std::filesystem::path &file, unsigned mode);

  OutputFile(OutputFile &&) noexcept;
  OutputFile &operator=(OutputFile &&) noexcept;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  // Writes all of `bytes`.
  Status write(std::span<const std::byte> bytes);
  // Closes the file; later calls do nothing.
  Status close();

private:
  explicit OutputFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace tovik::platform
