#pragma once

#include "common/error.hpp"
#include "installation/install_paths.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// What an uninstall may delete, and the checks that keep it from deleting anything else.
namespace tovik::installation {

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

} // namespace tovik::installation
