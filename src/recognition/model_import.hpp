#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>

// A model provided without the hub (an offline or managed machine): its files dropped into
// <model root>/offline/<name>/ as the hub publishes them (model.bin, config.json,
// vocabulary.txt or vocabulary.json, tokenizer.json optional).
namespace tovik::recognition {

[[nodiscard]] std::filesystem::path offlineModelFolder(const std::filesystem::path &root, std::string_view name);

// Checks the offline folder's files (model.bin larger than the ready size, config.json
// readable when present, as the engine reads it, and a vocabulary) and copies them into the cache layout as revision
// "offline", model.bin last. Returns the snapshot; an error names what is wrong.
[[nodiscard]] Result<std::filesystem::path> importOfflineModel(const std::filesystem::path &root,
                                                               std::string_view name);

} // namespace tovik::recognition
