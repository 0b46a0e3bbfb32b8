#pragma once

#include "common/paths.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tovik::launcher::testing {

inline std::string genericUtf8(const std::filesystem::path &path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

inline std::string readText(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every path below `folder`, relative and with `/`, sorted.
inline std::vector<std::string> listTree(const std::filesystem::path &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    names.push_back(genericUtf8(it->path().lexically_relative(folder)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The `key=value` lines the test installer records.
inline std::map<std::string, std::string> readRecord(const std::filesystem::path &file) {
  std::map<std::string, std::string> record;
  std::istringstream in(readText(file));
  for (std::string line; std::getline(in, line);) {
    const auto split = line.find('=');
    if (split != std::string::npos) {
      record[line.substr(0, split)] = line.substr(split + 1);
    }
  }
  return record;
}

// Whether `name` is a temporary root's name: the prefix and a u32 in plain decimal.
inline bool isTemporaryRootName(const std::string &name) {
  const std::string prefix = "Tovik-AI-Sayvo-Installer-";
  if (name.rfind(prefix, 0) != 0) {
    return false;
  }
  const std::string number = name.substr(prefix.size());
  if (number.empty() || number.size() > 10 || (number.size() > 1 && number[0] == '0') ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return std::stoull(number) <= 0xffffffffULL;
}

} // namespace tovik::launcher::testing
