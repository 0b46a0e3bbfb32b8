#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::installer {

// A version as the product writes it: "3.3.0-beta", "v3.4.0", "3.4.0+build.7".
struct Version {
  std::vector<unsigned long> numbers;
  // The pre-release identifiers after '-' ("beta", "rc.2"); empty for a release.
  std::vector<std::string> label;
};

// Nothing for text that is not such a version (blanks around it are allowed).
[[nodiscard]] std::optional<Version> parseVersion(std::string_view text);

// Semantic versioning's precedence: numbers first (a missing one counts as 0), then a
// release above any pre-release of the same numbers, then the labels identifier by
// identifier (numeric ones by value and below alphanumeric ones). Build metadata is ignored.
// ref: https://semver.org/#spec-item-11
[[nodiscard]] std::strong_ordering compareVersions(const Version &a, const Version &b);

// The version an installed copy's README.txt names on its first line ("Tovik AI Sayvo
// v3.3.0-beta"): the install writes no other record of it on Linux, and the package's
// README is copied with every install and update.
[[nodiscard]] std::optional<std::string> versionFromReadme(std::string_view text);

// This package against the installed copy.
enum class PackageAge { unknown, older, same, newer };
[[nodiscard]] PackageAge packageAge(const std::optional<std::string> &installed, std::string_view package);

// Who started the installer over an installed copy.
enum class UpdateStart { byHand, silent, byUpdater };

// What the installer does before it touches the installed copy.
enum class UpdateStep { ask, proceed, refuse };

// A person who started the installer is always asked, and told when the package is older.
// --silent asks nobody (a script or a deployment may go back on purpose). The updater's
// start was asked for in the tray already, and it never installs an older package: it is
// refused with the running product left as it is.
[[nodiscard]] UpdateStep updateStep(UpdateStart start, PackageAge age);

// The question of the Install prompt family.
struct Prompt {
  std::string text;
  // The button that goes on: "Install" or "Update".
  std::string accept;
  // Enter answers accept; otherwise Enter answers Cancel (going back to an older version).
  bool acceptIsDefault = true;
};

[[nodiscard]] Prompt installPrompt(std::string_view package);
[[nodiscard]] Prompt updatePrompt(const std::optional<std::string> &installed, std::string_view package,
                                  PackageAge age);

// The error box and the log line of an update refused as older.
[[nodiscard]] std::string refusedUpdateText(const std::string &installed, std::string_view package);
[[nodiscard]] std::string refusedUpdateLog(const std::string &installed, std::string_view package);

// "3.2.0 (older than the installed 3.3.0-beta)" style line for the log.
[[nodiscard]] std::string versionsLogLine(const std::optional<std::string> &installed, std::string_view package,
                                          PackageAge age);

} // namespace tovik::installer
