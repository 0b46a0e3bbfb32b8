#include "installation/uninstall_rules.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "installation/link_check.hpp"
#include "installation/path_rules.hpp"
#include "installation/registration.hpp"

#include <algorithm>
#include <thread>

namespace tovik::installation {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstallFolderName = "Tovik-AI-Sayvo";

bool sameName(const std::string &a, std::string_view b) {
  if (!pathsIgnoreCase()) {
    return a == b;
  }
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Files every installed copy holds (the package's required ones): a folder without them was
// not made by the installer.
std::vector<fs::path> productMarkers() {
  return {pathFromUtf8(executableName(kProductName)), pathFromUtf8(executableName("ai_sayvo_server")),
          fs::path("sayvo-extension") / "manifest.json", "setup-url.txt", "update-url.txt"};
}

bool isPresent(const fs::path &path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// What is left of a removed item: how many files and the first of them, so the user can find it.
std::string remainsOf(const fs::path &item) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(item, ec)) || isLinkOrJunction(item)) {
    return "it could not be deleted";
  }
  std::size_t files = 0;
  fs::path first;
  for (fs::recursive_directory_iterator it(item, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || isLinkOrJunction(it->path())) {
      if (files++ == 0) {
        first = it->path();
      }
    }
  }
  if (files == 0) {
    return "the empty folder could not be deleted";
  }
  return std::to_string(files) + (files == 1 ? " file" : " files") + " could not be deleted, such as " +
         pathToUtf8(first);
}

} // namespace

Status checkProductFolder(const fs::path &folder) {
  if (folder.empty() || !folder.is_absolute()) {
    return Error{"the install directory " + quotedLiteral(pathToUtf8(folder)) + " is not an absolute path"};
  }
  fs::path named = folder.lexically_normal();
  if (!named.has_filename()) {
    named = named.parent_path(); // a trailing separator
  }
  const std::string shown = pathToUtf8(named);
  if (!sameName(pathToUtf8(named.filename()), kInstallFolderName)) {
    return Error{shown + " is not a Tovik-AI-Sayvo folder"};
  }
  std::error_code ec;
  if (isLinkOrJunction(named) || !fs::is_directory(fs::symlink_status(named, ec))) {
    return Error{shown + " is not a folder"};
  }
  for (const auto &marker : productMarkers()) {
    if (!fs::is_regular_file(named / marker, ec)) {
      return Error{shown + " does not hold the product's files (no " + pathToUtf8(marker) + ")"};
    }
  }
  return {};
}

Result<UninstallPlan> planUninstall(const InstallPaths &paths, const fs::path &registeredDir,
                                    const fs::path &ownFolder) {
  if (Status product = checkProductFolder(registeredDir); !product) {
    return product.error();
  }
  std::error_code ec;
  if (!fs::equivalent(registeredDir, ownFolder, ec)) {
    return Error{"this program runs from " + pathToUtf8(ownFolder) + ", not from the registered install directory " +
                 pathToUtf8(registeredDir)};
  }
  UninstallPlan plan;
  plan.installDir = registeredDir.lexically_normal();
  if (!plan.installDir.has_filename()) {
    plan.installDir = plan.installDir.parent_path();
  }
  plan.extensionFolder = paths.extensionFolder;
  plan.entries = registrationEntries(paths);
  return plan;
}

std::vector<Leftover> removeProductFiles(const UninstallPlan &plan, int passes, std::chrono::milliseconds pause) {
  // Checked once, before anything of it goes: a half-removed folder no longer holds every marker.
  const Status installDirOk = checkProductFolder(plan.installDir);
  std::vector<Leftover> left;
  for (int pass = 0; pass < std::max(passes, 1); ++pass) {
    if (pass > 0) {
      std::this_thread::sleep_for(pause);
    }
    left.clear();
    for (const auto &entry : plan.entries) {
      std::error_code ec;
      fs::remove(entry, ec);
      if (isPresent(entry)) {
        left.push_back({entry, ec ? ec.message() : "it could not be deleted"});
      }
    }
    if (!plan.extensionFolder.empty() && isPresent(plan.extensionFolder)) {
      removeWithoutFollowing(plan.extensionFolder);
      if (isPresent(plan.extensionFolder)) {
        left.push_back({plan.extensionFolder, remainsOf(plan.extensionFolder)});
      }
    }
    bool refused = false;
    if (!installDirOk) {
      // Never touched: retrying would not change that.
      refused = isPresent(plan.installDir);
      if (refused) {
        left.push_back({plan.installDir, "not deleted: " + installDirOk.error().message});
      }
    } else if (isPresent(plan.installDir)) {
      removeWithoutFollowing(plan.installDir);
      if (isPresent(plan.installDir)) {
        left.push_back({plan.installDir, remainsOf(plan.installDir)});
      }
    }
    if (left.size() == (refused ? 1U : 0U)) {
      break;
    }
  }
  return left;
}

std::string leftoverMessage(const std::vector<Leftover> &leftovers) {
  std::string text = "Tovik AI Sayvo was uninstalled, but these items could not be removed:\r\n";
  for (const auto &item : leftovers) {
    text += "\r\n" + pathToUtf8(item.path) + "\r\n    " + item.reason + "\r\n";
  }
  text += "\r\nClose any program that still uses them, then delete them yourself.";
  return text;
}

} // namespace tovik::installation
