#include "helper/voices.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"
#include "helper/json_writer.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

namespace tovik::helper {

namespace {

// A listing of every voice of a well-stocked system is a few kilobytes.
constexpr std::size_t kMaxListingBytes = 1U << 20U;

} // namespace

std::vector<ListedVoice> parseVoiceListing(std::string_view listing) {
  std::vector<ListedVoice> out;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const std::size_t tab = line.find('\t');
    ListedVoice voice{std::string(trimAsciiWhitespace(line.substr(0, tab))), {}};
    bool repeated = voice.name.empty();
    for (const auto &known : out) {
      repeated = repeated || asciiLower(known.name) == asciiLower(voice.name);
    }
    if (repeated) {
      continue;
    }
    std::string_view codes = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    while (!codes.empty()) {
      const std::size_t comma = codes.find(',');
      const std::string code = asciiLower(trimAsciiWhitespace(codes.substr(0, comma)));
      codes = comma == std::string_view::npos ? std::string_view() : codes.substr(comma + 1);
      if (!code.empty()) {
        voice.languages.push_back(code);
      }
    }
    out.push_back(std::move(voice));
  }
  return out;
}

Result<std::vector<ListedVoice>> listSystemVoices(const std::filesystem::path &worker,
                                                  std::chrono::milliseconds patience) {
  auto temp = platform::temporaryDirectory();
  if (!temp) {
    return temp.error().wrap("list voices");
  }
  auto folder = platform::createUniqueDirectory(temp.value(), "tovik-voices-", 16);
  if (!folder) {
    return folder.error().wrap("list voices");
  }
  const platform::TemporaryDirectory owned(folder.value());
  const auto file = folder.value() / "voices.txt";
  auto started = platform::startHiddenProcess({worker, {"-ListVoices", pathToUtf8(file)}, {}});
  if (!started) {
    return started.error().wrap("list voices");
  }
  const auto status = started.value().waitFor(patience);
  if (!status) {
    (void)started.value().killTree();
    (void)started.value().waitFor(std::chrono::milliseconds(1500));
    return Error{"list voices: the speech worker did not answer"};
  }
  if (*status != 0) {
    return Error{"list voices: the speech worker ended with status " + std::to_string(*status)};
  }
  auto listing = platform::readFilePrefix(file, kMaxListingBytes);
  if (!listing) {
    return listing.error().wrap("list voices");
  }
  return parseVoiceListing(listing.value());
}

std::string voicesJson(const std::vector<ListedVoice> &voices, std::string_view defaultVoice) {
  std::string list = "[";
  for (std::size_t i = 0; i < voices.size(); ++i) {
    std::string codes = "[";
    for (std::size_t j = 0; j < voices[i].languages.size(); ++j) {
      codes += (j == 0 ? "" : ", ") + jsonString(voices[i].languages[j]);
    }
    list +=
        (i == 0 ? "{\"name\": " : ", {\"name\": ") + jsonString(voices[i].name) + ", \"languages\": " + codes + "]}";
  }
  list += "]";
  // The array is written by hand: JsonObject holds scalar members only.
  std::string head = JsonObject().add("ok", true).add("default_voice", defaultVoice).str();
  head.pop_back();
  return head + ", \"voices\": " + list + "}";
}

} // namespace tovik::helper
