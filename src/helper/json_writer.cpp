#include "helper/json_writer.hpp"

#include "common/utf8.hpp"

#include <cstdio>

namespace tovik::helper {

namespace {
void appendUnit(std::string &out, std::uint32_t unit) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit & 0xFFFFU));
  out += escaped;
}
} // namespace

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t code = decodeUtf8(utf8, pos);
    switch (code) {
    case U'"':
      out += "\\\"";
      continue;
    case U'\\':
      out += "\\\\";
      continue;
    case U'\n':
      out += "\\n";
      continue;
    case U'\r':
      out += "\\r";
      continue;
    case U'\t':
      out += "\\t";
      continue;
    case U'\b':
      out += "\\b";
      continue;
    case U'\f':
      out += "\\f";
      continue;
    default:
      break;
    }
    if (code >= 0x20 && code < 0x7F) {
      out += static_cast<char>(code);
    } else if (code > 0xFFFF) {
      const std::uint32_t rest = static_cast<std::uint32_t>(code) - 0x10000U;
      appendUnit(out, 0xD800U + (rest >> 10U));
      appendUnit(out, 0xDC00U + (rest & 0x3FFU));
    } else {
      appendUnit(out, static_cast<std::uint32_t>(code));
    }
  }
  out += '"';
  return out;
}

void JsonObject::key(std::string_view name) {
  if (body_.size() > 1) {
    body_ += ", ";
  }
  body_ += jsonString(name);
  body_ += ": ";
}

JsonObject &JsonObject::add(std::string_view name, std::string_view value) {
  key(name);
  body_ += jsonString(value);
  return *this;
}

JsonObject &JsonObject::add(std::string_view name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject &JsonObject::add(std::string_view name, std::int64_t value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonObject &JsonObject::addRaw(std::string_view name, std::string_view json) {
  key(name);
  body_ += json;
  return *this;
}

JsonObject &JsonObject::addNull(std::string_view name) {
  key(name);
  body_ += "null";
  return *this;
}

JsonObject &JsonObject::add(std::string_view name, const std::optional<std::string> &value) {
  return value ? add(name, std::string_view(*value)) : addNull(name);
}

JsonObject &JsonObject::add(std::string_view name, const std::optional<int> &value) {
  return value ? add(name, static_cast<std::int64_t>(*value)) : addNull(name);
}

} // namespace tovik::helper
