#include "recognition/vocabulary.hpp"

#include "recognition/file_bytes.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace tovik::recognition {

namespace {

// GPT-2's byte-to-unicode table, inverted: printable Latin-1 bytes stand for
// themselves, the others were moved to code points from 256 up, in byte order.
// ref: https://github.com/openai/gpt-2/blob/master/src/encoder.py (bytes_to_unicode)
const std::array<int, 512> &codePointToByte() {
  static const std::array<int, 512> kTable = [] {
    std::array<int, 512> t{};
    t.fill(-1);
    int next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      t[static_cast<std::size_t>(printable ? b : next++)] = b;
    }
    return t;
  }();
  return kTable;
}

// Length of a well-formed UTF-8 sequence at `i`, or the length of its maximal invalid
// prefix negated.
int utf8Sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    return 1;
  }
  int need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    lo = c == 0xE0 ? 0xA0 : 0x80;
    hi = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    lo = c == 0xF0 ? 0x90 : 0x80;
    hi = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    const std::size_t at = i + static_cast<std::size_t>(k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (at >= s.size() || byte(at) < min || byte(at) > max) {
      return -k;
    }
  }
  return need + 1;
}

unsigned decodeCodePoint(std::string_view s, std::size_t i, int length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(s[k])); };
  switch (length) {
  case 1:
    return byte(i);
  case 2:
    return (byte(i) & 0x1FU) << 6U | (byte(i + 1) & 0x3FU);
  case 3:
    return (byte(i) & 0x0FU) << 12U | (byte(i + 1) & 0x3FU) << 6U | (byte(i + 2) & 0x3FU);
  default:
    return (byte(i) & 0x07U) << 18U | (byte(i + 1) & 0x3FU) << 12U | (byte(i + 2) & 0x3FU) << 6U |
           (byte(i + 3) & 0x3FU);
  }
}

} // namespace

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = utf8Sequence(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

Result<Vocabulary> Vocabulary::build(std::vector<std::string> tokens) {
  Vocabulary v;
  v.tokens_ = std::move(tokens);
  for (std::size_t i = 0; i < v.tokens_.size(); ++i) {
    v.ids_.emplace(v.tokens_[i], static_cast<int>(i));
  }
  const auto need = [&v](std::string_view name, int &target) -> Status {
    const auto found = v.id(name);
    if (!found) {
      return Error{"vocabulary has no " + std::string(name) + " token"};
    }
    target = *found;
    return {};
  };
  auto &s = v.special_;
  for (auto [name, target] :
       {std::pair{"<|endoftext|>", &s.endOfText}, std::pair{"<|startoftranscript|>", &s.startOfTranscript},
        std::pair{"<|translate|>", &s.translate}, std::pair{"<|transcribe|>", &s.transcribe},
        std::pair{"<|startoflm|>", &s.startOfLm}, std::pair{"<|startofprev|>", &s.startOfPrevious},
        std::pair{"<|notimestamps|>", &s.noTimestamps}}) {
    if (auto st = need(name, *target); !st) {
      return st.error();
    }
  }
  // Renamed between releases of the vocabulary.
  if (auto st = need("<|nospeech|>", s.noSpeech); !st) {
    if (auto old = need("<|nocaptions|>", s.noSpeech); !old) {
      return st.error();
    }
  }
  s.timestampBegin = s.noTimestamps + 1;
  if (static_cast<std::size_t>(s.timestampBegin) >= v.tokens_.size() ||
      v.tokens_[static_cast<std::size_t>(s.timestampBegin)] != "<|0.00|>") {
    return Error{"vocabulary has no timestamp tokens after <|notimestamps|>"};
  }
  return v;
}

Result<Vocabulary> Vocabulary::fromLines(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    tokens.emplace_back(line);
    start = end + 1;
  }
  return build(std::move(tokens));
}

Result<Vocabulary> Vocabulary::fromJson(std::string_view json) {
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    return Error{"vocabulary is not a json list"};
  }
  std::vector<std::string> tokens;
  tokens.reserve(doc.size());
  for (const auto &item : doc) {
    if (!item.is_string()) {
      return Error{"vocabulary holds an entry that is not a string"};
    }
    tokens.push_back(item.get<std::string>());
  }
  return build(std::move(tokens));
}

Result<Vocabulary> Vocabulary::readFromModelFolder(const std::filesystem::path &folder) {
  constexpr std::uintmax_t kMaxBytes = 1U << 26U;
  std::error_code ec;
  if (std::filesystem::exists(folder / "vocabulary.json", ec)) {
    auto text = readWholeFile(folder / "vocabulary.json", kMaxBytes);
    if (!text) {
      return text.error();
    }
    return fromJson(text.value());
  }
  if (!std::filesystem::exists(folder / "vocabulary.txt", ec)) {
    return Error{"model has no vocabulary.json or vocabulary.txt"};
  }
  auto text = readWholeFile(folder / "vocabulary.txt", kMaxBytes);
  if (!text) {
    return text.error();
  }
  return fromLines(text.value());
}

std::optional<int> Vocabulary::id(std::string_view token) const {
  const auto it = ids_.find(std::string(token));
  if (it == ids_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<int> Vocabulary::languageToken(std::string_view code) const {
  return id("<|" + std::string(code) + "|>");
}

std::string Vocabulary::decodeText(std::span<const int> ids) const {
  const auto &table = codePointToByte();
  std::string bytes;
  for (const int tokenId : ids) {
    if (tokenId < 0 || tokenId >= special_.endOfText || static_cast<std::size_t>(tokenId) >= tokens_.size()) {
      continue;
    }
    const std::string &text = tokens_[static_cast<std::size_t>(tokenId)];
    std::size_t i = 0;
    while (i < text.size()) {
      const int n = utf8Sequence(text, i);
      if (n <= 0) {
        bytes += text[i++];
        continue;
      }
      const unsigned cp = decodeCodePoint(text, i, n);
      if (cp < table.size() && table[cp] >= 0) {
        bytes += static_cast<char>(table[cp]);
      } else {
        // Not in the byte alphabet: kept as written.
        bytes.append(text, i, static_cast<std::size_t>(n));
      }
      i += static_cast<std::size_t>(n);
    }
  }
  return replaceInvalidUtf8(bytes);
}

} // namespace tovik::recognition
