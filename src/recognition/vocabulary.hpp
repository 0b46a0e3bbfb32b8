#pragma once

#include "common/error.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovik::recognition {

// The Whisper special tokens, looked up by name, since their ids differ between the
// English-only and the multilingual vocabularies.
struct SpecialTokens {
  int endOfText = -1;
  int startOfTranscript = -1;
  int translate = -1;
  int transcribe = -1;
  int startOfLm = -1;
  int startOfPrevious = -1;
  int noSpeech = -1;
  int noTimestamps = -1;
  int timestampBegin = -1; // "<|0.00|>"; each later id is 0.02 s more
};

// Token strings by id, in the byte-level BPE alphabet (each byte shown as one printable
// character), as in the model's `vocabulary.txt` (one per line) or `vocabulary.json`.
class Vocabulary {
public:
  [[nodiscard]] static Result<Vocabulary> fromLines(std::string_view text);
  [[nodiscard]] static Result<Vocabulary> fromJson(std::string_view json);
  // vocabulary.json, else vocabulary.txt, in a model folder.
  [[nodiscard]] static Result<Vocabulary> readFromModelFolder(const std::filesystem::path &folder);

  [[nodiscard]] std::size_t size() const { return tokens_.size(); }
  [[nodiscard]] std::optional<int> id(std::string_view token) const;
  [[nodiscard]] const std::string &token(int id) const { return tokens_.at(static_cast<std::size_t>(id)); }
  [[nodiscard]] const SpecialTokens &special() const { return special_; }
  // The language token "<|xx|>" of a code, if the vocabulary has it.
  [[nodiscard]] std::optional<int> languageToken(std::string_view code) const;

  // The text of the tokens below end-of-text (special and timestamp tokens are left
  // out), decoded from bytes as UTF-8 with each invalid sequence replaced by U+FFFD.
  [[nodiscard]] std::string decodeText(std::span<const int> ids) const;

private:
  static Result<Vocabulary> build(std::vector<std::string> tokens);

  std::vector<std::string> tokens_;
  std::unordered_map<std::string, int> ids_;
  SpecialTokens special_;
};

// Bytes to text with each maximal invalid subsequence replaced by U+FFFD, as Python's
// bytes.decode("utf-8", "replace") does.
[[nodiscard]] std::string replaceInvalidUtf8(std::string_view bytes);

} // namespace tovik::recognition
