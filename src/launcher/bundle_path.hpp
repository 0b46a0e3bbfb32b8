#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where an archive entry lands, decided lexically on UTF-8 strings before anything
// touches the disk, the same way on every platform apart from the separator.
namespace tovik::launcher {

// Lexical cleaning in the Windows manner: both `/` and `\` are separators and become
// `separator`, repeated separators collapse, `.` elements vanish, `..` removes the
// element before it (and is dropped at a root), and a trailing separator goes.
// With `\` as the separator a drive (`C:`) or UNC share (`\\server\share`) is kept as
// the volume. An empty result is ".".
[[nodiscard]] std::string cleanPath(std::string_view path, char separator);

// Decides the target of every entry name against one destination folder.
class BundleDestination {
public:
  BundleDestination(std::string_view destination, char separator);

  // The cleaned destination followed by one separator.
  [[nodiscard]] const std::string &prefix() const { return prefix_; }

  // clean(destination + separator + name) when it is the destination itself or lies
  // below it, compared byte by byte and case-sensitively; nothing otherwise (also for
  // names that are not UTF-8 or hold a NUL, which no file system path can carry).
  [[nodiscard]] std::optional<std::string> target(std::string_view entryName) const;

private:
  char separator_;
  std::string cleaned_;
  std::string prefix_;
};

} // namespace tovik::launcher
