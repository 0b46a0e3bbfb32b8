#include "recognition/whisper_config.hpp"

#include "recognition/file_bytes.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tovik::recognition {

namespace {

Result<std::vector<int>> intList(const nlohmann::json &doc, const char *key) {
  std::vector<int> out;
  if (!doc.contains(key) || doc[key].is_null()) {
    return out;
  }
  const auto &list = doc[key];
  if (!list.is_array()) {
    return Error{std::string("config ") + key + " is not a list"};
  }
  for (const auto &item : list) {
    if (!item.is_number_integer()) {
      return Error{std::string("config ") + key + " holds a value that is not an integer"};
    }
    out.push_back(item.get<int>());
  }
  return out;
}

} // namespace

Result<WhisperConfig> parseWhisperConfig(std::string_view json) {
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return Error{"model config is not a json object"};
  }
  WhisperConfig config;
  for (auto [key, target] :
       {std::pair{"suppress_ids", &config.suppressIds}, std::pair{"suppress_ids_begin", &config.suppressIdsBegin},
        std::pair{"lang_ids", &config.langIds}}) {
    auto list = intList(doc, key);
    if (!list) {
      return list.error();
    }
    *target = std::move(list).value();
  }
  if (doc.contains("alignment_heads") && doc["alignment_heads"].is_array()) {
    for (const auto &pair : doc["alignment_heads"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer()) {
        return Error{"config alignment_heads holds a value that is not a pair of integers"};
      }
      config.alignmentHeads.emplace_back(pair[0].get<int>(), pair[1].get<int>());
    }
  }
  return config;
}

Result<WhisperConfig> readWhisperConfig(const std::filesystem::path &file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    return WhisperConfig{};
  }
  auto text = readWholeFile(file, 1U << 24U);
  if (!text) {
    return text.error();
  }
  return parseWhisperConfig(text.value());
}

} // namespace tovik::recognition
