#include "installation/running_copy.hpp"

#include "common/paths.hpp"
#include "common/product.hpp"
#include "common/text.hpp"
#include "installation/helper_health.hpp"
#include "installation/link_check.hpp"
#include "installation/path_rules.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/process_list.hpp"

#include <algorithm>
#include <set>
#include <thread>

namespace tovik::installation {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::optional<std::int64_t> readPid(const fs::path &file) {
  auto text = platform::readFilePrefix(file, 64);
  if (!text) {
    return std::nullopt;
  }
  const std::string digits(trimAsciiWhitespace(text.value()));
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(digits);
}

bool processRuns(std::int64_t id) {
  const auto all = platform::listProcesses();
  return std::any_of(all.begin(), all.end(), [id](const auto &p) { return p.id == id; });
}

} // namespace

std::vector<std::int64_t> productProcesses(const std::vector<platform::ProcessEntry> &running,
                                           const fs::path &installDir, std::int64_t self, bool ignoreCase) {
  // By path alone. A parent id says nothing on Windows, where a process whose parent has
  // ended keeps that parent's id while the id passes to a new process (ours, perhaps).
  std::set<std::int64_t> chosen;
  for (const auto &p : running) {
    if (p.id != self && p.id > 0 && !p.image.empty() && isInsideFolder(p.image, installDir, ignoreCase)) {
      chosen.insert(p.id);
    }
  }
  return {chosen.begin(), chosen.end()};
}

std::vector<std::string> endProductProcesses(const fs::path &installDir) {
  std::vector<std::string> failures;
  const auto running = platform::listProcesses();
  for (std::int64_t id : productProcesses(running, installDir, platform::ownProcessId(), pathsIgnoreCase())) {
    const auto chosen = std::find_if(running.begin(), running.end(), [id](const auto &p) { return p.id == id; });
    if (Status ended = platform::killProcessNow(*chosen); !ended) {
      failures.push_back(ended.error().message);
    }
  }
  return failures;
}

void stopRunningCopy(const InstallPaths &paths, const LogLine &log, const fs::path &scratch) {
  // The tray first, the way it is asked to quit, so it stops its helper itself.
  const auto trayPid = readPid(paths.installed().trayPid());
  if (fs::exists(paths.installed().controller()) && trayPid && processRuns(*trayPid)) {
    auto quit = platform::startProgram({paths.installed().controller(), {"--request-quit"}, paths.installDir});
    if (quit) {
      if (!quit->waitFor(5s)) {
        (void)quit->killTree();
      }
      for (int i = 0; i < 30 && processRuns(*trayPid); ++i) {
        std::this_thread::sleep_for(100ms);
      }
    }
  }
  // Whatever of ours still runs (a tray that did not listen, a helper, its speech worker).
  const auto self = platform::ownProcessId();
  const auto running = platform::listProcesses();
  for (std::int64_t id : productProcesses(running, paths.installDir, self, pathsIgnoreCase())) {
    const auto chosen = std::find_if(running.begin(), running.end(), [id](const auto &p) { return p.id == id; });
    if (auto ended = platform::killProcessNow(*chosen); !ended) {
      log("Could not stop process " + std::to_string(id) + ": " + ended.error().message);
    } else {
      log("Stopped process " + std::to_string(id) + " of the installed copy");
    }
  }
  std::this_thread::sleep_for(400ms);
  if (helperAnswers(kHelperPort, 1s, scratch)) {
    // Another copy's helper (run from elsewhere) holds the port: it is not ours to end.
    log("Stopping existing Tovik AI Sayvo on port " + std::to_string(kHelperPort) +
        ": a helper outside the install directory still answers there and was left running");
  }
}

std::optional<std::int64_t> startTrayAndWait(const InstallPaths &paths, const LogLine &log, int attempts) {
  std::error_code ignored;
  fs::remove(paths.installed().trayReady(), ignored);
  fs::remove(paths.installed().trayPid(), ignored);
  auto tray = platform::startProgram({paths.installed().controller(), {}, paths.installDir});
  if (!tray) {
    log("Could not start the tray program: " + tray.error().message);
    return std::nullopt;
  }
  for (int i = 0; i < attempts; ++i) {
    std::this_thread::sleep_for(1s);
    if (!fs::exists(paths.installed().trayReady())) {
      continue;
    }
    if (auto pid = readPid(paths.installed().trayPid()); pid && processRuns(*pid)) {
      return pid;
    }
  }
  return std::nullopt;
}

} // namespace tovik::installation
