#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::tray {

// One platform's update archive in the manifest.
struct UpdatePackage {
  std::string url;
  std::string sha256;
};

// update.json. Member names match whatever their letter case; unknown members are
// ignored and an absent or null member keeps its default.
struct UpdateManifest {
  std::int64_t schema = 0;
  bool enabled = true;
  std::string channel;
  std::string version;
  std::int64_t build = 0;
  UpdatePackage windows;
  UpdatePackage linux;
};

// Decodes a manifest body (a leading UTF-8 byte-order mark is skipped). Integers must be
// plain JSON integers; a fraction, an exponent or a quoted number is an error. Only the
// decoding is checked here, not whether the manifest is usable.
[[nodiscard]] Result<UpdateManifest> decodeUpdateManifest(std::string_view body);

// Enabled and naming a build newer than the running one; the version label plays no part.
[[nodiscard]] bool offersUpdate(const UpdateManifest &manifest);

// The trimmed version, or "build <n>" when it is blank.
[[nodiscard]] std::string updateLabel(const UpdateManifest &manifest);

} // namespace tovik::tray
