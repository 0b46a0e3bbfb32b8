#include "tray/voice_selection.hpp"

#include "common/text.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <array>
#include <utility>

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

std::string voiceMenuLanguage(std::string_view selection, std::string_view desktopLocale) {
  if (selection != "auto") {
    return std::string(selection);
  }
  const std::string locale = asciiLower(desktopLocale.substr(0, desktopLocale.find_first_of("_-.@")));
  const bool code = (locale.size() == 2 || locale.size() == 3) &&
                    std::all_of(locale.begin(), locale.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return code ? locale : "en";
}

std::vector<std::string> chooseVoiceChoices(const std::vector<speech::VoiceInfo> &installed,
                                            std::string_view language) {
  std::vector<const speech::VoiceInfo *> unique;
  std::vector<std::string> names;
  std::vector<std::string> lowered;
  for (const auto &voice : installed) {
    const std::string name(trimAsciiWhitespace(voice.name));
    const std::string lower = asciiLower(name);
    if (name.empty() || std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) {
      continue;
    }
    unique.push_back(&voice);
    names.push_back(name);
    lowered.push_back(lower);
  }

  // Each preference word marks the first voice that holds it and no earlier word.
  constexpr std::size_t kNoWord = kPreferredVoiceWords.size();
  std::vector<std::size_t> wordRank(unique.size(), kNoWord);
  for (std::size_t word = 0; word < kPreferredVoiceWords.size(); ++word) {
    for (std::size_t i = 0; i < unique.size(); ++i) {
      if (wordRank[i] == kNoWord && lowered[i].find(kPreferredVoiceWords[word]) != std::string::npos) {
        wordRank[i] = word;
        break;
      }
    }
  }
  const auto speaks = [&unique](std::size_t i, std::string_view code) {
    const auto &languages = unique[i]->languages;
    return std::find(languages.begin(), languages.end(), code) != languages.end();
  };
  const auto group = [&](std::size_t i) { return speaks(i, language) ? 0 : speaks(i, "en") ? 1 : 2; };

  std::vector<std::size_t> order(unique.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(group(a), wordRank[a]) < std::pair(group(b), wordRank[b]);
  });
  std::vector<std::string> choices;
  for (std::size_t i = 0; i < order.size() && choices.size() < kVoiceChoiceLimit; ++i) {
    choices.push_back(names[order[i]]);
  }
  return choices;
}

} // namespace tovik::tray
