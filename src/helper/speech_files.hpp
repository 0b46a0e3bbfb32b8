#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The helper's own files in the temporary folder: dictation uploads and utterance files.
// Each holds what the user said or was read, so none may outlive the helper that made it,
// whatever ended that helper. The random part of each name begins with the maker's
// process id: a later helper can tell the files of one that is gone.
namespace tovik::helper {

inline constexpr std::string_view kDictationFilePrefix = "tovik_dictation_";
inline constexpr std::string_view kDictationFileExtension = ".wav";
inline constexpr std::string_view kUtteranceFilePrefix = "tovik_sayvo_";
inline constexpr std::string_view kUtteranceFileExtension = ".txt";

// The start of this process's file names of a kind: `prefix`, the process id and "-";
// 16 random hexadecimal digits and the extension follow (platform::writeUniqueFile).
[[nodiscard]] std::string speechFilePrefix(std::string_view prefix);

// Removes from `folder` every dictation and utterance file of the helper's exact name
// pattern whose maker `processExists` says is gone. A file some process still holds open
// stays where the system refuses to remove it (Windows); on Linux a reader keeps what it
// opened. Anything else in the folder is left alone. Returns the number removed.
std::size_t removeStaleSpeechFiles(const std::filesystem::path &folder,
                                   const std::function<bool(std::int64_t)> &processExists);

} // namespace tovik::helper
