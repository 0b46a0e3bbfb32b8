#include "platform/process_list.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace tovik::platform {

namespace {

// The parent id from /proc/<id>/stat: the fourth field, after the name in parentheses
// (which may itself hold spaces and parentheses, hence the last ')').
std::int64_t parentOf(const std::filesystem::path &folder) {
  std::ifstream in(folder / "stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) {
    return 0;
  }
  const auto start = line.find(' ', close + 3);
  if (start == std::string::npos) {
    return 0;
  }
  try {
    return std::stoll(line.substr(start + 1));
  } catch (...) {
    return 0;
  }
}

} // namespace

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) {
      continue;
    }
    ProcessEntry entry;
    entry.id = std::stoll(name);
    entry.parentId = parentOf(it->path());
    std::error_code linkError;
    auto image = std::filesystem::read_symlink(it->path() / "exe", linkError);
    if (!linkError) {
      // A program replaced while it runs reads "<path> (deleted)": it is still that program.
      std::string text = image.string();
      constexpr std::string_view kDeleted = " (deleted)";
      if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
        text.resize(text.size() - kDeleted.size());
      }
      entry.image = text;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::int64_t ownProcessId() {
  return ::getpid();
}

Status killProcessNow(std::int64_t id) {
  if (id <= 1 || id == ::getpid()) {
    return Error{"refusing to end process " + std::to_string(id)};
  }
  if (::kill(static_cast<pid_t>(id), SIGKILL) != 0 && errno != ESRCH) {
    return Error{"end process " + std::to_string(id) + ": " + std::strerror(errno)};
  }
  return {};
}

} // namespace tovik::platform
