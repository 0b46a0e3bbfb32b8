#pragma once

#include "common/error.hpp"
#include "installer/install_paths.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik::platform {
struct ProcessEntry;
}

// What an uninstall may delete, and the checks that keep it from deleting anything else.
namespace tovik::installer {

struct UninstallPlan {
  std::filesystem::path installDir;
  std::filesystem::path extensionFolder;
  // Shortcuts or desktop entries.
  std::vector<std::filesystem::path> entries;
};

// Whether `folder` is a product install directory: a real folder (not a link) named
// Tovik-AI-Sayvo that holds the files every installed copy has. An error says what is wrong.
Status checkProductFolder(const std::filesystem::path &folder);

// The uninstall of the copy that runs from `ownFolder`: allowed only when that folder is the
// registered install directory and a product folder. Nothing is deleted when this fails.
[[nodiscard]] Result<UninstallPlan> planUninstall(const InstallPaths &paths, const std::filesystem::path &registeredDir,
                                                  const std::filesystem::path &ownFolder);

// The processes that run a program from inside the install directory (the tray, the helper,
// its speech worker), never `self`. What they started elsewhere (a browser) is not theirs to end.
[[nodiscard]] std::vector<std::int64_t> productProcesses(const std::vector<platform::ProcessEntry> &running,
                                                         const std::filesystem::path &installDir, std::int64_t self,
                                                         bool ignoreCase);
// Ends them; failures are returned as one line each.
std::vector<std::string> endProductProcesses(const std::filesystem::path &installDir);

struct Leftover {
  std::filesystem::path path;
  std::string reason;
};

// Removes the entries, the visible extension folder and the install directory (checked again
// just before), trying again up to `passes` times `pause` apart while something is left (a
// file held open by another program). Returns what is still there.
[[nodiscard]] std::vector<Leftover> removeProductFiles(const UninstallPlan &plan, int passes,
                                                       std::chrono::milliseconds pause);

// The text that tells the user what could not be removed and where.
[[nodiscard]] std::string leftoverMessage(const std::vector<Leftover> &leftovers);

} // namespace tovik::installer
