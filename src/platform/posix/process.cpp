#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ; // NOLINT(readability-redundant-declaration)

namespace tovik::platform {

class Process::Impl {
public:
  explicit Impl(pid_t pid) : pid_(pid) {}
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  // A child that was never waited for is reaped by the system once we exit; nothing to close.
  ~Impl() = default;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Reaps the child if it has ended; true once its status is known.
  bool poll() {
    if (status_) {
      return true;
    }
    int raw = 0;
    pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    if (got < 0 && errno == ECHILD) {
      status_ = -1; // reaped elsewhere; it has ended all the same
      return true;
    }
    return false;
  }

  std::optional<int> waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(200);
    while (!poll()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    return status_;
  }

  int wait() {
    while (!status_) {
      int raw = 0;
      pid_t got = ::waitpid(pid_, &raw, 0);
      if (got == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      } else if (got < 0 && errno != EINTR) {
        status_ = -1;
      }
    }
    return *status_;
  }

  Status signal(int number, bool wholeGroup) {
    if (poll()) {
      return {}; // already ended: nothing left to signal
    }
    if (::kill(wholeGroup ? -pid_ : pid_, number) != 0 && errno != ESRCH) {
      return Error{std::string("signal process: ") + std::strerror(errno)};
    }
    return {};
  }

private:
  pid_t pid_;
  std::optional<int> status_;
};

Process::Process() = default;
Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process &&) noexcept = default;
Process &Process::operator=(Process &&) noexcept = default;
Process::~Process() = default;

std::int64_t Process::id() const {
  return impl_->pid();
}
std::optional<int> Process::waitFor(std::chrono::milliseconds timeout) {
  return impl_->waitFor(timeout);
}
int Process::wait() {
  return impl_->wait();
}
bool Process::running() {
  return !impl_->poll();
}
Status Process::terminate() {
  return impl_->signal(SIGTERM, false);
}
Status Process::killTree() {
  return impl_->signal(SIGKILL, true);
}

namespace {
class SpawnSetup {
public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};
} // namespace

Result<Process> startHiddenProcess(const ProcessSpec &spec) {
  return startHiddenProcess(spec, {});
}

Result<Process> startHiddenProcess(const ProcessSpec &spec, const std::filesystem::path &outputFile) {
  SpawnSetup setup;
  const bool shared = spec.shareTerminal && outputFile.empty();
  if (!shared) {
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (shared) {
    // The streams are inherited as they are.
  } else if (outputFile.empty()) {
    ::posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    ::posix_spawn_file_actions_addopen(&setup.actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  if (!shared) {
    ::posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  }
  if (!spec.workingDirectory.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workingDirectory.c_str());
  }
  // A session of its own: no controlling terminal, and one process group to end as a whole.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setflags(&setup.attributes, static_cast<short>((shared ? 0 : POSIX_SPAWN_SETSID) |
                                                                   POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  std::string program = spec.program.string();
  std::vector<std::string> storage;
  storage.reserve(spec.arguments.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char *> argv;
  argv.reserve(storage.size() + 1);
  for (auto &argument : storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  pid_t pid = 0;
  const bool searchPath = program.find('/') == std::string::npos;
  int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                      : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) {
    return Error{"start " + program + ": " + std::strerror(rc)};
  }
  return Process(std::make_unique<Process::Impl>(pid));
}

// Windows alone has a show-window choice to make; here every start is the same.
Result<Process> startProgram(const ProcessSpec &spec) {
  return startHiddenProcess(spec, {});
}

std::int64_t currentProcessId() {
  return ::getpid();
}

bool processExists(std::int64_t id) {
  if (id <= 0 || id != static_cast<pid_t>(id)) {
    return false;
  }
  // Signal 0 only checks: EPERM means it exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

} // namespace tovik::platform
