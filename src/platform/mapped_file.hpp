#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace tovik::platform {

// A read-only view of part of a file, mapped into memory: its pages are read from the
// file when first touched and count against the process only while the view is alive.
class MappedRange {
public:
  class Impl;

  MappedRange();
  explicit MappedRange(std::unique_ptr<Impl> impl);
  MappedRange(MappedRange &&) noexcept;
  MappedRange &operator=(MappedRange &&) noexcept;
  MappedRange(const MappedRange &) = delete;
  MappedRange &operator=(const MappedRange &) = delete;
  ~MappedRange();

  [[nodiscard]] std::span<const unsigned char> bytes() const;

private:
  std::unique_ptr<Impl> impl_;
};

// An open file whose parts can be mapped one at a time: a large file (a model) is read
// piece by piece without ever being wholly in memory.
class MappedFile {
public:
  class Impl;

  MappedFile();
  explicit MappedFile(std::unique_ptr<Impl> impl);
  MappedFile(MappedFile &&) noexcept;
  MappedFile &operator=(MappedFile &&) noexcept;
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  ~MappedFile();

  [[nodiscard]] static Result<MappedFile> open(const std::filesystem::path &file);

  [[nodiscard]] std::uint64_t size() const;
  // Bytes [offset, offset + length) of the file; an empty range for length 0. The range
  // stays valid after the file object is gone.
  [[nodiscard]] Result<MappedRange> map(std::uint64_t offset, std::size_t length) const;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace tovik::platform
