#include "common/paths.hpp"
#include "common/windows_command_line.hpp"
#include "installation/registration.hpp"
#include "installation/running_copy.hpp"
#include "platform/known_folders.hpp"
#include "platform/random.hpp"
#include "platform/self_path.hpp"
#include "platform/win32/wide.hpp"
#include "tray/message_box.hpp"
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

// How many random folder names are tried before giving up (a clash is all but impossible).
constexpr int kFolderTries = 8;

// This program copied into a folder of its own, of a random name, made new in the temporary
// folder: nothing placed there beforehand (a library of a system name) sits beside it, and
// nothing of the name can be prepared in advance. Handles that delete the copy and then its
// folder when closed are inherited by the copy, so both go once the copy has ended; the
// copy's handle does not share deletion, so nobody can swap the file while it waits.
struct CleanupCopy {
  std::filesystem::path file;
  std::filesystem::path folder;
  UniqueHandle deleteOnClose;
  UniqueHandle folderDeleteOnClose;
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
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int i = 0; i < kFolderTries && error == ERROR_ALREADY_EXISTS; ++i) {
    copy.folder = temp.value() / ("tovik-uninstall-cleanup-" + platform::randomHex(12));
    error = ::CreateDirectoryW(copy.folder.c_str(), nullptr) != FALSE ? ERROR_SUCCESS : ::GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    return Error{"create " + toUtf8(copy.folder.wstring()) + ": " + errorText(error)};
  }
  copy.file = copy.folder / L"Tovik AI Sayvo cleanup.exe";
  if (::CopyFileW(self.value().c_str(), copy.file.c_str(), TRUE) == FALSE) {
    error = ::GetLastError();
    ::RemoveDirectoryW(copy.folder.c_str());
    return Error{"copy " + toUtf8(self.value().wstring()) + " to " + toUtf8(copy.file.wstring()) + ": " +
                 errorText(error)};
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  copy.deleteOnClose.reset(::CreateFileW(copy.file.c_str(), DELETE, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                         FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!copy.deleteOnClose.valid()) {
    error = ::GetLastError();
    ::DeleteFileW(copy.file.c_str());
    ::RemoveDirectoryW(copy.folder.c_str());
    return Error{"open " + toUtf8(copy.file.wstring()) + ": " + errorText(error)};
  }
  // Opened after the file, so closed after it when the copy ends; an empty folder is removed
  // then, one that still holds something is left.
  copy.folderDeleteOnClose.reset(
      ::CreateFileW(copy.folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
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
  // Only these handles are inherited.
  std::vector<HANDLE> inherited = {self, copy.deleteOnClose.get()};
  if (copy.folderDeleteOnClose.valid()) {
    inherited.push_back(copy.folderDeleteOnClose.get());
  }
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                              inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  // It works in the temporary folder, not its own, which it must not hold open.
  const std::wstring folder = copy.folder.parent_path().wstring();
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

bool finishUninstall(const installation::UninstallPlan &plan, ControllerLog &log) {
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
  // Both arguments are checked before anything is ended or removed: started by hand with a
  // folder such as C:\ this mode would otherwise end every program run from it.
  const std::filesystem::path installDir = pathFromUtf8(arguments[1]);
  if (!installation::checkProductFolder(installDir)) {
    return 1;
  }
  // Only a copy started by an uninstalling tray holds a handle to that other process to wait
  // on; a made-up number, or this process's own pseudo-handle, is refused.
  const auto tray = handleArgument(arguments[0]);
  if (!tray) {
    return 1;
  }
  const DWORD trayId = ::GetProcessId(*tray);
  if (trayId == 0 || trayId == ::GetCurrentProcessId() || ::WaitForSingleObject(*tray, kTrayExitWait) == WAIT_FAILED) {
    return 1;
  }
  ::CloseHandle(*tray);
  (void)installation::endProductProcesses(installDir);
  installation::UninstallPlan plan;
  plan.installDir = installDir;
  if (auto user = installation::userInstallPaths()) {
    plan.extensionFolder = user.value().extensionFolder;
    plan.entries = installation::registrationEntries(user.value());
  }
  const auto left = installation::removeProductFiles(plan, kRemovalPasses, kRemovalPause);
  if (!left.empty()) {
    showMessageBox(installation::leftoverMessage(left), kBoxWarning);
  }
  return 0;
}

} // namespace tovik::tray
