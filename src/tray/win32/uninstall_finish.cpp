#include "common/paths.hpp"
#include "common/windows_command_line.hpp"
#include "installer/registration.hpp"
#include "platform/known_folders.hpp"
#include "platform/self_path.hpp"
#include "platform/win32/wide.hpp"
#include "tray/tray_identity.hpp"
#include "tray/tray_ui.hpp"
#include "tray/uninstaller.hpp"

#include <charconv>
#include <optional>
#include <thread>
#include <vector>

namespace tovik::tray {

namespace {

using platform::win32::errorText;
using platform::win32::toUtf8;
using platform::win32::toWide;
using platform::win32::UniqueHandle;

// How long the copy waits for the program it replaces to end before it removes what it can.
constexpr DWORD kTrayExitWait = 30000;

// This program copied into the temporary folder. The copy is held by a handle that deletes
// it when closed; the copy inherits that handle, so the file goes when the copy has ended.
struct CleanupCopy {
  std::filesystem::path file;
  std::filesystem::path folder;
  UniqueHandle deleteOnClose;
};

Result<CleanupCopy> prepareCleanupCopy() {
  auto self = platform::currentExecutablePath();
  if (!self) {
    return self.error();
  }
  auto temp = platform::temporaryDirectory();
  if (!temp) {
    return temp.error();
  }
  CleanupCopy copy;
  copy.folder = temp.value();
  copy.file = temp.value() / ("tovik-uninstall-cleanup-" + std::to_string(::GetCurrentProcessId()) + ".exe");
  if (::CopyFileW(self.value().c_str(), copy.file.c_str(), FALSE) == FALSE) {
    return Error{"copy " + toUtf8(self.value().wstring()) + " to " + toUtf8(copy.file.wstring()) + ": " +
                 errorText(::GetLastError())};
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  copy.deleteOnClose.reset(::CreateFileW(copy.file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                         OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!copy.deleteOnClose.valid()) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(copy.file.c_str());
    return Error{"open " + toUtf8(copy.file.wstring()) + ": " + errorText(error)};
  }
  return copy;
}

// The copy gets a handle to this process to wait on (an id could be reused once this process
// has ended) and the install directory as an argument of its own: no command interpreter
// reads the line, so no character of a path has a meaning.
Status startCleanupCopy(const CleanupCopy &copy, const std::filesystem::path &installDir) {
  HANDLE self = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0) == FALSE) {
    return Error{"share this process's handle: " + errorText(::GetLastError())};
  }
  UniqueHandle selfHandle(self);
  const std::string program = toUtf8(copy.file.wstring());
  std::wstring commandLine = toWide(buildWindowsCommandLine(
      program, {std::string(kFinishUninstallOption), std::to_string(reinterpret_cast<std::uintptr_t>(self)),
                toUtf8(installDir.wstring())}));

  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listStorage(listSize);
  auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
  if (::InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) == FALSE) {
    return Error{"start " + program + ": " + errorText(::GetLastError())};
  }
  // Only these two handles are inherited.
  HANDLE inherited[2] = {self, copy.deleteOnClose.get()};
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                              nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  const std::wstring folder = copy.folder.wstring();
  DWORD error = ERROR_SUCCESS;
  // Out of a job this program may have been started in, where the job allows it: the copy
  // must outlive whoever started the tray.
  for (DWORD breakaway : {static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB), 0UL}) {
    const BOOL started = ::CreateProcessW(copy.file.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT |
                                              CREATE_UNICODE_ENVIRONMENT | breakaway,
                                          nullptr, folder.c_str(), &startup.StartupInfo, &info);
    error = started != FALSE ? ERROR_SUCCESS : ::GetLastError();
    if (started != FALSE || error != ERROR_ACCESS_DENIED) {
      break;
    }
  }
  ::DeleteProcThreadAttributeList(attributes);
  if (error != ERROR_SUCCESS) {
    return Error{"start " + program + ": " + errorText(error)};
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

std::optional<HANDLE> handleArgument(const std::string &text) {
  std::uintptr_t value = 0;
  const auto *end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end || value == 0) {
    return std::nullopt;
  }
  return reinterpret_cast<HANDLE>(value);
}

} // namespace

bool finishUninstall(const installer::UninstallPlan &plan, ControllerLog &log) {
  auto copy = prepareCleanupCopy();
  if (!copy) {
    log.line("Could not create uninstall cleanup copy: " + copy.error().message);
    showMessageBox("Tovik could not prepare the final cleanup step:\r\n\r\n" + copy.error().message, kBoxError);
    return false;
  }
  if (Status started = startCleanupCopy(copy.value(), plan.installDir); !started) {
    log.line("Could not launch uninstall cleanup copy: " + started.error().message);
    showMessageBox("Tovik could not launch the final cleanup step:\r\n\r\n" + started.error().message, kBoxError);
    return false;
  }
  log.line("Detached uninstall cleanup launched from " + pathToUtf8(copy.value().file));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return true;
}

int runUninstallCleanup(const std::vector<std::string> &arguments) {
  if (arguments.size() != 2) {
    return 1;
  }
  const auto tray = handleArgument(arguments[0]);
  // Only a copy started by an uninstalling tray holds a process handle to wait on; started any
  // other way it does nothing.
  if (!tray || ::GetProcessId(*tray) == 0 || ::WaitForSingleObject(*tray, kTrayExitWait) == WAIT_FAILED) {
    return 1;
  }
  ::CloseHandle(*tray);
  const std::filesystem::path installDir = pathFromUtf8(arguments[1]);
  (void)installer::endProductProcesses(installDir);
  installer::UninstallPlan plan;
  plan.installDir = installDir;
  if (auto user = installer::userInstallPaths()) {
    plan.extensionFolder = user.value().extensionFolder;
    plan.entries = installer::registrationEntries(user.value());
  }
  const auto left = installer::removeProductFiles(plan, kRemovalPasses, kRemovalPause);
  if (!left.empty()) {
    showMessageBox(installer::leftoverMessage(left), kBoxWarning);
  }
  return 0;
}

} // namespace tovik::tray
