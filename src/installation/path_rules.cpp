#include "installation/path_rules.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cstdio>

namespace tovik::installation {

namespace fs = std::filesystem;

namespace {

bool sameComponent(const fs::path &a, const fs::path &b, bool ignoreCase) {
  if (!ignoreCase) {
    return a == b;
  }
  const std::string x = pathToUtf8(a);
  const std::string y = pathToUtf8(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(p) == lower(q);
         });
}

fs::path normal(const fs::path &p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal();
}

} // namespace

bool isInsideFolder(const fs::path &path, const fs::path &folder, bool ignoreCase) {
  const fs::path inner = normal(path);
  fs::path outer = normal(folder);
  if (!outer.empty() && !outer.has_filename()) {
    outer = outer.parent_path(); // "C:/x/" and "/x/" name the folder "x"
  }
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || !sameComponent(*i, *o, ignoreCase)) {
      return false;
    }
  }
  return i != inner.end(); // strictly below, not the folder itself
}

bool isExtensionsPage(std::string_view page) {
  std::string lower(page);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower == "chrome://extensions/";
}

std::optional<std::string> setupPage(std::string_view fileContent) {
  const std::string page(trimAsciiWhitespace(fileContent));
  if (page.empty()) {
    return std::string("chrome://extensions/");
  }
  if (isExtensionsPage(page)) {
    return page;
  }
  const bool https = page.size() > 8 && (page.rfind("https://", 0) == 0 || page.rfind("HTTPS://", 0) == 0);
  const bool plain = std::all_of(page.begin(), page.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  if (https && plain) {
    return page;
  }
  return std::nullopt;
}

std::string modelForLanguage(std::string_view fileContent) {
  std::string code(trimAsciiWhitespace(fileContent));
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return code == "en" ? "base.en" : "base";
}

std::optional<std::string> downloadStatus(std::string_view line) {
  // model.bin is nearly all of the download; the small files before it pass in a moment.
  constexpr std::string_view kPrefix = "Downloading model.bin: ";
  if (line.rfind(kPrefix, 0) != 0) {
    return std::nullopt;
  }
  const auto colon = line.find(": ");
  const auto of = line.find(" of ");
  const auto bytes = line.find(" bytes (");
  if (colon == std::string_view::npos || of == std::string_view::npos || bytes == std::string_view::npos ||
      !(colon < of && of < bytes)) {
    return std::nullopt;
  }
  const auto number = [](std::string_view digits) -> std::optional<double> {
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::stod(std::string(digits));
  };
  const auto received = number(line.substr(colon + 2, of - colon - 2));
  const auto total = number(line.substr(of + 4, bytes - of - 4));
  const auto close = line.find("%)", bytes);
  const auto percent =
      close == std::string_view::npos ? std::nullopt : number(line.substr(bytes + 8, close - bytes - 8));
  if (!received || !total || !percent) {
    return std::nullopt;
  }
  char text[128];
  std::snprintf(text, sizeof text, "Downloading the speech model: %.1f of %.1f MB (%d%%)", *received / 1e6,
                *total / 1e6, static_cast<int>(*percent));
  return std::string(text);
}

std::string desktopExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    }
    if (c == '%') {
      quoted += '%';
    }
    quoted += c;
  }
  quoted += '"';
  // The value itself is a string whose backslashes are escapes.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') {
      value += '\\';
    }
    value += c;
  }
  return value;
}

} // namespace tovik::installation
