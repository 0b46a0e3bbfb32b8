// Stands in for the installer inside test packages. It writes, to the file named by
// TOVIK_LAUNCHER_TEST_RECORD, its working directory and what it finds of the rest of
// the package beside it, then exits with the status in ../payload/exit-status.txt (0
// when that file is missing).
#include "common/paths.hpp"
#include "platform/environment.hpp"
#include "platform/self_path.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// What the launcher told this program's first window: "default" when it gave no value, as
// a program with windows must get (one told SW_HIDE never shows its first window).
std::string startupShow() {
#ifdef _WIN32
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0) {
    return std::to_string(startup.wShowWindow);
  }
#endif
  return "default";
}

std::string readAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return "MISSING";
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
} // namespace

int main() {
  const auto record = tovik::platform::environmentVariable("TOVIK_LAUNCHER_TEST_RECORD");
  auto self = tovik::platform::currentExecutablePath();
  if (!record || record->empty() || !self.ok()) {
    return 2;
  }
  const std::filesystem::path root = self.value().parent_path().parent_path();
  const std::string exitText = readAll(root / "payload" / "exit-status.txt");
  const int status = exitText == "MISSING" ? 0 : std::stoi(exitText);

  std::ofstream out(tovik::pathFromUtf8(*record), std::ios::binary | std::ios::trunc);
  out << "cwd=" << tovik::pathToUtf8(std::filesystem::current_path()) << "\n";
  out << "root=" << tovik::pathToUtf8(root) << "\n";
  out << "marker=" << readAll(root / "payload" / "marker.txt") << "\n";
  out << "exit=" << status << "\n";
  out << "show=" << startupShow() << "\n";
  return out ? status : 2;
}
