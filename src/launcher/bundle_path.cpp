#include "launcher/bundle_path.hpp"

#include "common/utf8.hpp"

#include <vector>

namespace tovik::launcher {

namespace {
bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of a leading `C:` or `\\server\share`; only meaningful with `\` separators.
std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) {
    return 2;
  }
  if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    // \\server\share: up to the separator after the share name.
    std::size_t at = 2;
    while (at < path.size() && !isSeparator(path[at])) {
      ++at;
    }
    if (at + 1 < path.size() && !isSeparator(path[at + 1])) {
      ++at;
      while (at < path.size() && !isSeparator(path[at])) {
        ++at;
      }
      return at;
    }
  }
  return 0;
}

} // namespace

std::string cleanPath(std::string_view path, char separator) {
  const std::size_t volume = separator == '\\' ? volumeLength(path) : 0;
  std::string result(path.substr(0, volume));
  for (char &c : result) {
    c = isSeparator(c) ? separator : c;
  }
  std::string_view rest = path.substr(volume);
  const bool rooted = !rest.empty() && isSeparator(rest.front());

  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t stop = start;
    while (stop < rest.size() && !isSeparator(rest[stop])) {
      ++stop;
    }
    const std::string_view element = rest.substr(start, stop - start);
    if (element.empty() || element == ".") {
      // nothing
    } else if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
    } else {
      elements.push_back(element);
    }
    start = stop + 1;
  }

  if (rooted) {
    result += separator;
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      result += separator;
    }
    result += elements[i];
  }
  if (elements.empty() && !rooted) {
    result += '.';
  }
  return result;
}

BundleDestination::BundleDestination(std::string_view destination, char separator)
    : separator_(separator), cleaned_(cleanPath(destination, separator)), prefix_(cleaned_) {
  // A root such as `C:\` or `/` already ends in its separator.
  if (prefix_.back() != separator_) {
    prefix_ += separator_;
  }
}

std::optional<std::string> BundleDestination::target(std::string_view entryName) const {
  if (entryName.find('\0') != std::string_view::npos || !isValidUtf8(entryName)) {
    return std::nullopt;
  }
  std::string joined = cleaned_;
  joined += separator_;
  joined += entryName;
  std::string cleaned = cleanPath(joined, separator_);
  if (cleaned == cleaned_ || cleaned.compare(0, prefix_.size(), prefix_) == 0) {
    return cleaned;
  }
  return std::nullopt;
}

} // namespace tovik::launcher
