#include "tray/voice_selection.hpp"

#include "common/text.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <array>

namespace tovik::tray {

namespace {
constexpr std::size_t kVoiceFileLimit = 4096;
constexpr std::array<std::string_view, 3> kPreferredVoiceWords = {"zira", "david", "mark"};
} // namespace

std::string currentVoiceSelection(const std::filesystem::path &file) {
  auto content = platform::readFilePrefix(file, kVoiceFileLimit);
  if (!content) {
    return {};
  }
  return std::string(trimAsciiWhitespace(content.value()));
}

Status saveVoiceSelection(const std::filesystem::path &file, std::string_view name) {
  const std::string_view trimmed = trimAsciiWhitespace(name);
  if (trimmed.empty()) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) {
      return Error{"delete " + file.filename().string() + ": " + error.message()};
    }
    return {};
  }
  return platform::replaceFileAtomically(file, ".tovik-voice-", trimmed);
}

std::vector<std::string> chooseVoiceChoices(const std::vector<std::string> &installed) {
  std::vector<std::string> unique;
  std::vector<std::string> lowered;
  for (const auto &raw : installed) {
    const std::string name(trimAsciiWhitespace(raw));
    const std::string lower = asciiLower(name);
    if (name.empty() || std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) {
      continue;
    }
    unique.push_back(name);
    lowered.push_back(lower);
  }

  std::vector<bool> taken(unique.size(), false);
  std::vector<std::string> choices;
  for (auto word : kPreferredVoiceWords) {
    for (std::size_t i = 0; i < unique.size() && choices.size() < kVoiceChoiceLimit; ++i) {
      if (!taken[i] && lowered[i].find(word) != std::string::npos) {
        taken[i] = true;
        choices.push_back(unique[i]);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < unique.size() && choices.size() < kVoiceChoiceLimit; ++i) {
    if (!taken[i]) {
      taken[i] = true;
      choices.push_back(unique[i]);
    }
  }
  return choices;
}

} // namespace tovik::tray
