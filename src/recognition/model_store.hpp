#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whisper models kept in the model hub's cache layout:
//   <root>/models--Systran--faster-whisper-<name>/refs/main           the revision
//   <root>/models--Systran--faster-whisper-<name>/blobs/<etag>        the files' contents
//   <root>/models--Systran--faster-whisper-<name>/snapshots/<rev>/... links to the blobs
// (plain copies on Windows, where links need privileges).
namespace tovik::recognition {

// A model counts as ready when a model.bin below its folder is larger than this.
inline constexpr std::uintmax_t kReadyModelBytes = 10'000'000;

[[nodiscard]] std::string modelRepository(std::string_view name); // "Systran/faster-whisper-<name>"
[[nodiscard]] std::filesystem::path modelFolder(const std::filesystem::path &root, std::string_view name);

// The ready model.bin below a model folder, if any.
[[nodiscard]] std::optional<std::filesystem::path> findReadyModel(const std::filesystem::path &folder);

// The snapshot folder to load from: the one refs/main names when its model.bin is
// ready, else the folder of any ready model.bin.
[[nodiscard]] std::optional<std::filesystem::path> readySnapshot(const std::filesystem::path &root,
                                                                 std::string_view name);

// The hub's address: HF_ENDPOINT when set, else the public hub.
[[nodiscard]] std::string hubEndpoint();

// The hub's scheme, host and port only, for messages: a path or credentials written into
// HF_ENDPOINT never reach a log.
[[nodiscard]] std::string hubOrigin(std::string_view endpoint);

// Told as a file of the model arrives: its name, the bytes so far and the size the hub
// announced (0 when it announced none).
using DownloadProgress = std::function<void(std::string_view file, std::uint64_t received, std::uint64_t total)>;

// How a file being fetched with `resume` is named in the blobs folder: "<file>.partial".
inline constexpr std::string_view kPartialSuffix = ".partial";

// Fetches "base" or "base.en" into the cache layout: each file to a temporary file
// first, kept only when complete, of the size the hub announced and, where the hub names
// it by its SHA-256, of that digest; model.bin last, so a model never counts as ready
// before its other files are in place. With `resume` the temporary file of a failed
// attempt is kept and the next attempt asks only for the rest (an HTTP range request).
[[nodiscard]] Result<std::filesystem::path> downloadModel(const std::filesystem::path &root, std::string_view name,
                                                          const std::string &endpoint,
                                                          const DownloadProgress &progress = {}, bool resume = false);

// The ready snapshot, downloading the model first when there is none.
[[nodiscard]] Result<std::filesystem::path> prepareModel(const std::filesystem::path &root, std::string_view name);

} // namespace tovik::recognition
