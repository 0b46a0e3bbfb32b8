#include "platform/process_list.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tovik::platform {

namespace {

// The fields of /proc/<id>/stat after the name in parentheses (which may itself hold
// spaces and parentheses, hence the last ')'): state is [0], the parent id [1], the start
// time in clock ticks since boot [19].
std::vector<std::string> statFields(const std::filesystem::path &folder) {
  std::ifstream in(folder / "stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) {
    return fields;
  }
  std::istringstream rest(line.substr(close + 1));
  for (std::string field; rest >> field;) {
    fields.push_back(field);
  }
  return fields;
}

template <typename Number> Number fieldNumber(const std::vector<std::string> &fields, std::size_t index) {
  Number value = 0;
  if (index < fields.size()) {
    const std::string &text = fields[index];
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  return value;
}

std::filesystem::path imageOf(const std::filesystem::path &folder) {
  std::error_code linkError;
  auto image = std::filesystem::read_symlink(folder / "exe", linkError);
  if (linkError) {
    return {};
  }
  // A program replaced while it runs reads "<path> (deleted)": it is still that program.
  std::string text = image.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    text.resize(text.size() - kDeleted.size());
  }
  return text;
}

ProcessEntry describe(std::int64_t id) {
  const std::filesystem::path folder = "/proc/" + std::to_string(id);
  const auto fields = statFields(folder);
  ProcessEntry entry;
  entry.id = id;
  entry.parentId = fieldNumber<std::int64_t>(fields, 1);
  entry.startTime = fieldNumber<std::uint64_t>(fields, 19);
  entry.image = imageOf(folder);
  return entry;
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const { return fd_; }

private:
  int fd_;
};

} // namespace

std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) {
      continue;
    }
    out.push_back(describe(std::stoll(name)));
  }
  return out;
}

std::int64_t ownProcessId() {
  return ::getpid();
}

Status killProcessNow(const ProcessEntry &chosen) {
  const std::int64_t id = chosen.id;
  if (id <= 1 || id != static_cast<pid_t>(id) || id == ::getpid()) {
    return Error{"refusing to end process " + std::to_string(id)};
  }
  if (chosen.image.empty() && chosen.startTime == 0) {
    return Error{"refusing to end process " + std::to_string(id) + ": it was not identified"};
  }
  // A process descriptor holds on to the process it was opened for: checked through /proc
  // after it is open, the signal cannot reach a later process given the same id.
  const FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0)));
  if (pidfd.get() < 0) {
    return errno == ESRCH ? Status{} : Status{Error{"end process " + std::to_string(id) + ": " + std::strerror(errno)}};
  }
  const ProcessEntry now = describe(id);
  const bool sameImage = chosen.image.empty() || now.image == chosen.image;
  const bool sameStart = chosen.startTime == 0 || now.startTime == chosen.startTime;
  if (!sameImage || !sameStart) {
    return {}; // the chosen one has ended and its id was given to another program
  }
  if (::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return Error{"end process " + std::to_string(id) + ": " + std::strerror(errno)};
  }
  return {};
}

} // namespace tovik::platform
