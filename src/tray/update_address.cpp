#include "tray/update_address.hpp"

#include "common/text.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tovik::tray {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Form decoding: "+" is a blank, "%XX" a byte; a broken escape makes the query unparsable.
std::optional<std::string> formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      out += static_cast<char>(static_cast<unsigned char>(high * 16 + low));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string formEncode(std::string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

} // namespace

std::string updateUrl(const std::filesystem::path &updateUrlFile) {
  auto text = platform::readFilePrefix(updateUrlFile, 64 * 1024);
  if (text) {
    const std::string_view trimmed = trimAsciiWhitespace(text.value());
    if (!trimmed.empty()) {
      return std::string(trimmed);
    }
  }
  return {};
}

std::string signatureUrl(std::string_view manifestUrl) {
  const auto end = manifestUrl.find_first_of("?#");
  const std::string_view path = manifestUrl.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : manifestUrl.substr(end);
  return std::string(path) + ".sig" + std::string(rest);
}

std::string cacheBustedUrl(std::string_view url, std::int64_t unixSeconds) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0 || url.find_first_of(" \t\r\n") != std::string_view::npos) {
    return std::string(url);
  }
  std::string_view rest = url;
  std::string_view fragment;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  std::vector<std::pair<std::string, std::string>> parameters;
  while (!query.empty()) {
    const auto end = query.find_first_of("&;");
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) {
      continue;
    }
    const auto equals = pair.find('=');
    auto name = formDecode(pair.substr(0, equals));
    auto value = formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!name || !value) {
      return std::string(url);
    }
    if (*name != "t") {
      parameters.emplace_back(std::move(*name), std::move(*value));
    }
  }
  parameters.emplace_back("t", std::to_string(unixSeconds));
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::string out(rest);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += formEncode(parameters[i].first) + "=" + formEncode(parameters[i].second);
  }
  out += fragment;
  return out;
}

} // namespace tovik::tray
