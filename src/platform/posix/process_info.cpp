#include "platform/process_info.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovik::platform {

namespace {
struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};

constexpr std::string_view kListenState = "0A"; // TCP_LISTEN in /proc/net/tcp

// Socket inodes listening on the port, from /proc/net/tcp and tcp6 (columns: sl,
// local_address ADDR:PORT in hex, rem_address, st, ..., uid, timeout, inode).
std::vector<std::string> listeningInodes(unsigned short port) {
  std::vector<std::string> inodes;
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
        continue;
      }
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state != kListenState) {
        continue;
      }
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
        inodes.push_back(inode);
      }
    }
  }
  return inodes;
}

bool isNumber(std::string_view name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process holding one of the sockets; only our own user's processes can be looked into.
std::int64_t ownerOf(const std::vector<std::string> &inodes) {
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) {
    return 0;
  }
  while (const dirent *entry = ::readdir(proc.get())) {
    const std::string pid(entry->d_name);
    if (!isNumber(pid)) {
      continue;
    }
    const std::string fdDir = "/proc/" + pid + "/fd";
    std::unique_ptr<DIR, DirCloser> fds(::opendir(fdDir.c_str()));
    if (!fds) {
      continue;
    }
    while (const dirent *fd = ::readdir(fds.get())) {
      char target[64] = {};
      const std::string link = fdDir + "/" + fd->d_name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) {
        continue;
      }
      const std::string_view text(target, static_cast<std::size_t>(length));
      for (const auto &inode : inodes) {
        if (text == "socket:[" + inode + "]") {
          return std::stoll(pid);
        }
      }
    }
  }
  return 0;
}

} // namespace

std::optional<TcpListener> findTcpListener(unsigned short port) {
  const auto inodes = listeningInodes(port);
  if (inodes.empty()) {
    return std::nullopt;
  }
  return TcpListener{ownerOf(inodes)};
}

Result<std::filesystem::path> processImagePath(std::int64_t processId) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
  if (error) {
    return Error{"process " + std::to_string(processId) + ": " + error.message()};
  }
  return target;
}

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

} // namespace tovik::platform
