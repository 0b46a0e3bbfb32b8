#include "tray/update_manifest.hpp"

#include "common/product.hpp"
#include "common/text.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace tovik::tray {

namespace {

using nlohmann::json;

Result<std::int64_t> integerMember(const json &value, std::string_view name) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_unsigned()) {
    return Error{"member \"" + std::string(name) + "\" is out of range"};
  }
  return Error{"member \"" + std::string(name) + "\" is not an integer"};
}

Result<std::string> stringMember(const json &value, std::string_view name) {
  if (!value.is_string()) {
    return Error{"member \"" + std::string(name) + "\" is not a string"};
  }
  return value.get<std::string>();
}

Status decodePackage(const json &value, std::string_view name, UpdatePackage &out) {
  if (!value.is_object()) {
    return Error{"member \"" + std::string(name) + "\" is not an object"};
  }
  for (const auto &[key, member] : value.items()) {
    if (member.is_null()) {
      continue;
    }
    const std::string lower = asciiLower(key);
    if (lower == "url" || lower == "sha256") {
      auto text = stringMember(member, std::string(name) + "." + lower);
      if (!text) {
        return text.error();
      }
      (lower == "url" ? out.url : out.sha256) = std::move(text).value();
    }
  }
  return {};
}

// nlohmann's messages begin with "[json.exception.parse_error.101] ": the rest is the cause.
std::string decoderMessage(const json::exception &failure) {
  std::string_view text = failure.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
  }
  return std::string(text);
}

} // namespace

Result<UpdateManifest> decodeUpdateManifest(std::string_view body) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    body.remove_prefix(3);
  }
  json document;
  try {
    document = json::parse(body);
  } catch (const json::exception &failure) {
    return Error{decoderMessage(failure)};
  }
  if (!document.is_object()) {
    return Error{"the manifest is not a json object"};
  }
  UpdateManifest manifest;
  // Members in document order: of two that differ only in letter case, the later wins.
  for (const auto &[key, value] : document.items()) {
    if (value.is_null()) {
      continue;
    }
    const std::string name = asciiLower(key);
    if (name == "schema" || name == "build") {
      auto number = integerMember(value, name);
      if (!number) {
        return number.error();
      }
      (name == "schema" ? manifest.schema : manifest.build) = number.value();
    } else if (name == "enabled") {
      if (!value.is_boolean()) {
        return Error{"member \"enabled\" is not a boolean"};
      }
      manifest.enabled = value.get<bool>();
    } else if (name == "channel" || name == "version") {
      auto text = stringMember(value, name);
      if (!text) {
        return text.error();
      }
      (name == "channel" ? manifest.channel : manifest.version) = std::move(text).value();
    } else if (name == "windows" || name == "linux") {
      if (Status decoded = decodePackage(value, name, name == "windows" ? manifest.windows : manifest.linux);
          !decoded) {
        return decoded.error();
      }
    }
  }
  return manifest;
}

bool offersUpdate(const UpdateManifest &manifest) {
  return manifest.enabled && manifest.build > kTrayBuildNumber;
}

std::string updateLabel(const UpdateManifest &manifest) {
  const std::string_view version = trimAsciiWhitespace(manifest.version);
  return version.empty() ? "build " + std::to_string(manifest.build) : std::string(version);
}

} // namespace tovik::tray
