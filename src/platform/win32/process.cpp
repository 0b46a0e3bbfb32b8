#include "platform/process.hpp"

#include "common/windows_command_line.hpp"
#include "platform/win32/wide.hpp"

#include <vector>

namespace tovik::platform {

class Process::Impl {
public:
  Impl(win32::UniqueHandle process, win32::UniqueHandle job, DWORD id)
      : process_(std::move(process)), job_(std::move(job)), id_(id) {}

  [[nodiscard]] DWORD id() const { return id_; }

  std::optional<int> waitFor(DWORD milliseconds) {
    if (::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
  }

  Status terminate() {
    if (::TerminateProcess(process_.get(), 1) == FALSE && waitFor(0) == std::nullopt) {
      return Error{"end process: " + win32::errorText(::GetLastError())};
    }
    return {};
  }

  Status killTree() {
    // Every descendant was born inside the job, so ending the job ends the tree.
    if (job_.valid() && ::TerminateJobObject(job_.get(), 1) != FALSE) {
      return {};
    }
    return terminate();
  }

private:
  win32::UniqueHandle process_;
  win32::UniqueHandle job_;
  DWORD id_;
};

Process::Process() = default;
Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process &&) noexcept = default;
Process &Process::operator=(Process &&) noexcept = default;
Process::~Process() = default;

std::int64_t Process::id() const {
  return impl_->id();
}

std::optional<int> Process::waitFor(std::chrono::milliseconds timeout) {
  auto ms = timeout.count() < 0 ? 0 : timeout.count();
  return impl_->waitFor(ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
}

int Process::wait() {
  return *impl_->waitFor(INFINITE);
}
bool Process::running() {
  return !impl_->waitFor(0).has_value();
}
Status Process::terminate() {
  return impl_->terminate();
}
Status Process::killTree() {
  return impl_->killTree();
}

namespace {
enum class StartKind : std::uint8_t { consoleHelper, windowedProgram };

Result<Process> start(const ProcessSpec &spec, const std::filesystem::path &outputFile, StartKind kind) {
  const std::wstring program = spec.program.wstring();
  std::wstring commandLine = win32::toWide(buildWindowsCommandLine(win32::toUtf8(program), spec.arguments));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  win32::UniqueHandle nullIn(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  win32::UniqueHandle nullOut(outputFile.empty()
                                  ? ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                  OPEN_EXISTING, 0, nullptr)
                                  : ::CreateFileW(outputFile.wstring().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nullIn.valid() || !nullOut.valid()) {
    return Error{"open standard streams: " + win32::errorText(::GetLastError())};
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (kind == StartKind::consoleHelper) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  startup.hStdInput = nullIn.get();
  startup.hStdOutput = nullOut.get();
  startup.hStdError = nullOut.get();

  // Only the null handles are inherited, not whatever else this process holds open.
  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listStorage(listSize);
  auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
  if (::InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) == FALSE) {
    return Error{"start " + win32::toUtf8(program) + ": " + win32::errorText(::GetLastError())};
  }
  HANDLE inherited[2] = {nullIn.get(), nullOut.get()};
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                              nullptr);
  STARTUPINFOEXW startupEx{};
  startupEx.StartupInfo = startup;
  startupEx.StartupInfo.cb = sizeof startupEx;
  startupEx.lpAttributeList = attributes;

  // A bare name is found on the search path by CreateProcessW when no application name is given.
  const bool bareName = !spec.program.has_parent_path();
  const std::wstring workingDirectory = spec.workingDirectory.wstring();
  PROCESS_INFORMATION info{};
  const DWORD window = kind == StartKind::consoleHelper ? CREATE_NO_WINDOW : 0;
  BOOL started =
      ::CreateProcessW(bareName ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       window | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                       workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startupEx.StartupInfo, &info);
  DWORD startError = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (started == FALSE) {
    return Error{"start " + win32::toUtf8(program) + ": " + win32::errorText(startError)};
  }
  win32::UniqueHandle process(info.hProcess);
  win32::UniqueHandle thread(info.hThread);

  // The job is made before the child runs, so nothing it starts can escape it.
  win32::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.valid() && ::AssignProcessToJobObject(job.get(), process.get()) == FALSE) {
    job.reset();
  }
  ::ResumeThread(thread.get());
  return Process(std::make_unique<Process::Impl>(std::move(process), std::move(job), info.dwProcessId));
}
} // namespace

Result<Process> startHiddenProcess(const ProcessSpec &spec) {
  return start(spec, {}, StartKind::consoleHelper);
}

Result<Process> startHiddenProcess(const ProcessSpec &spec, const std::filesystem::path &outputFile) {
  return start(spec, outputFile, StartKind::consoleHelper);
}

Result<Process> startProgram(const ProcessSpec &spec) {
  return start(spec, {}, StartKind::windowedProgram);
}

std::int64_t currentProcessId() {
  return ::GetCurrentProcessId();
}

bool processExists(std::int64_t id) {
  if (id <= 0 || id > 0xFFFFFFFFLL) {
    return false;
  }
  win32::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  if (!process.valid()) {
    // Access denied: it exists and belongs to someone else.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  // A handle can outlive the process it names; an ended one is signalled.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

} // namespace tovik::platform
