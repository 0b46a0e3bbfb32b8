#include "installer/update_choice.hpp"

#include "common/product.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tovik::installer {

namespace {

const std::string kProduct(kProductName);

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isIdentifier(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

std::strong_ordering compareIdentifiers(const std::string &a, const std::string &b) {
  const bool numericA = isDigits(a);
  const bool numericB = isDigits(b);
  if (numericA && numericB) {
    // By value without converting: leading zeros aside, the longer one is larger.
    const auto trimmedA = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const auto trimmedB = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    if (trimmedA.size() != trimmedB.size()) {
      return trimmedA.size() <=> trimmedB.size();
    }
    return trimmedA.compare(trimmedB) <=> 0;
  }
  if (numericA != numericB) {
    return numericA ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.compare(b) <=> 0;
}

// Appended, not prefixed: GCC 12 at -O3 reports the inlined insert of "v" + string as an
// overlapping copy, which it cannot be.
std::string shown(std::string_view version) {
  std::string text = "v";
  text += version;
  return text;
}

} // namespace

std::optional<Version> parseVersion(std::string_view text) {
  text = trimAsciiWhitespace(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
    text.remove_prefix(1);
  }
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  Version version;
  for (const auto part : split(core, '.')) {
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (!isDigits(part) || error != std::errc{} || end != part.data() + part.size()) {
      return std::nullopt;
    }
    version.numbers.push_back(number);
  }
  if (dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      if (!isIdentifier(part)) {
        return std::nullopt;
      }
      version.label.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering compareVersions(const Version &a, const Version &b) {
  const std::size_t count = std::max(a.numbers.size(), b.numbers.size());
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long x = i < a.numbers.size() ? a.numbers[i] : 0;
    const unsigned long y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) {
      return x <=> y;
    }
  }
  if (a.label.empty() != b.label.empty()) {
    return a.label.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < std::min(a.label.size(), b.label.size()); ++i) {
    if (const auto order = compareIdentifiers(a.label[i], b.label[i]); order != 0) {
      return order;
    }
  }
  return a.label.size() <=> b.label.size();
}

std::optional<std::string> versionFromReadme(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.starts_with("\xEF\xBB\xBF")) {
    line.remove_prefix(3);
  }
  line = trimAsciiWhitespace(line);
  if (!line.starts_with(kProductName)) {
    return std::nullopt;
  }
  const std::string_view rest = line.substr(kProductName.size());
  const std::string_view word = trimAsciiWhitespace(rest);
  if (rest.size() == word.size() || !parseVersion(word)) {
    return std::nullopt; // "Tovik AI Sayvo" followed by something other than a version
  }
  return std::string(word.front() == 'v' || word.front() == 'V' ? word.substr(1) : word);
}

PackageAge packageAge(const std::optional<std::string> &installed, std::string_view package) {
  const auto ours = parseVersion(package);
  const auto theirs = installed ? parseVersion(*installed) : std::nullopt;
  if (!ours || !theirs) {
    return PackageAge::unknown;
  }
  const auto order = compareVersions(*ours, *theirs);
  return order < 0 ? PackageAge::older : order == 0 ? PackageAge::same : PackageAge::newer;
}

UpdateStep updateStep(UpdateStart start, PackageAge age) {
  switch (start) {
  case UpdateStart::byHand:
    return UpdateStep::ask;
  case UpdateStart::silent:
    return UpdateStep::proceed;
  case UpdateStart::byUpdater:
    return age == PackageAge::older ? UpdateStep::refuse : UpdateStep::proceed;
  }
  return UpdateStep::ask;
}

Prompt installPrompt(std::string_view package) {
  return {kProduct + " " + shown(package) + " is ready to install.\nClick Install to continue.", "Install", true};
}

Prompt updatePrompt(const std::optional<std::string> &installed, std::string_view package, PackageAge age) {
  if (!installed) {
    age = PackageAge::unknown;
  }
  const std::string was = installed.value_or("");
  switch (age) {
  case PackageAge::newer:
    return {"Update " + kProduct + " from " + shown(was) + " to " + shown(package) + "?\nClick Update to continue.",
            "Update", true};
  case PackageAge::same:
    return {kProduct + " " + shown(package) + " is already installed.\nClick Update to install it again.", "Update",
            true};
  case PackageAge::older:
    return {kProduct + " " + shown(was) + " is installed. This package is older: " + shown(package) +
                ".\nClick Update to go back to " + shown(package) + ", or Cancel to keep " + shown(was) + ".",
            "Update", false};
  case PackageAge::unknown:
    break;
  }
  return {"Update the installed " + kProduct + " to " + shown(package) + "?\nClick Update to continue.", "Update",
          true};
}

std::string refusedUpdateText(const std::string &installed, std::string_view package) {
  return "The update was not installed: this package has " + kProduct + " " + shown(package) +
         ", which is older than the installed " + shown(installed) + ".\n\nThe installed version is unchanged.";
}

std::string refusedUpdateLog(const std::string &installed, std::string_view package) {
  return "Update refused: this package (" + std::string(package) + ") is older than the installed version (" +
         installed + "); nothing was changed.";
}

std::string versionsLogLine(const std::optional<std::string> &installed, std::string_view package, PackageAge age) {
  const char *relation = age == PackageAge::older   ? " (older)"
                         : age == PackageAge::same  ? " (the same)"
                         : age == PackageAge::newer ? " (newer)"
                                                    : "";
  return "Installed version: " + (installed ? *installed : std::string("unknown (README.txt names none)")) +
         "; this package: " + std::string(package) + relation + ".";
}

} // namespace tovik::installer
