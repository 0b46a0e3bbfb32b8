#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::helper {

// A JSON object written member by member, in the order given, the way every client of the
// helper has always received it: ", " between members, ": " after keys, every character
// outside printable ASCII as a \u escape (a surrogate pair above U+FFFF).
class JsonObject {
public:
  JsonObject &add(std::string_view key, std::string_view value);
  JsonObject &add(std::string_view key, const char *value) { return add(key, std::string_view(value)); }
  JsonObject &add(std::string_view key, const std::string &value) { return add(key, std::string_view(value)); }
  JsonObject &add(std::string_view key, bool value);
  JsonObject &add(std::string_view key, std::int64_t value);
  JsonObject &add(std::string_view key, int value) { return add(key, static_cast<std::int64_t>(value)); }
  JsonObject &addNull(std::string_view key);
  // A value already written as JSON (a nested object).
  JsonObject &addRaw(std::string_view key, std::string_view json);
  // A string, or null when absent.
  JsonObject &add(std::string_view key, const std::optional<std::string> &value);
  JsonObject &add(std::string_view key, const std::optional<int> &value);

  [[nodiscard]] std::string str() const { return body_ + "}"; }

private:
  void key(std::string_view name);
  std::string body_ = "{";
};

// A JSON string literal of UTF-8 text; a byte that is not valid UTF-8 is written as U+FFFD.
[[nodiscard]] std::string jsonString(std::string_view utf8);

} // namespace tovik::helper
