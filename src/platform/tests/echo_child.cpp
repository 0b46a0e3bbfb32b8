// Test child: writes its working directory and arguments, one per line (UTF-8), to the
// file named by its first argument, then exits with the status given as its second.
// With "sleep" as the second argument it instead waits for a minute; with "startup" it
// writes, after those lines, what its start told its first window and whether it has a console window.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

namespace {
std::string toUtf8(const wchar_t *wide) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The C runtime's own parser, as every program started by CreateProcessW uses.
std::vector<std::string> arguments(int /*argc*/, char ** /*argv*/) {
  int count = 0;
  wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(toUtf8(wide[i]));
  }
  ::LocalFree(static_cast<void *>(wide));
  return out;
}
// The show-window value the starting process gave (GetStartupInfoW), "default" when it gave
// none, and whether a console window was made.
std::string startupWindowLine() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  std::string show =
      (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? std::to_string(startup.wShowWindow) : std::string("default");
  return "show=" + show + "\nconsole-window=" + (::GetConsoleWindow() != nullptr ? "yes" : "no");
}
} // namespace
#else
namespace {
std::vector<std::string> arguments(int argc, char **argv) {
  return {argv, argv + argc};
}
std::string startupWindowLine() {
  return "show=default\nconsole-window=no";
}
} // namespace
#endif

int main(int argc, char **argv) {
  const std::vector<std::string> args = arguments(argc, argv);
  if (args.size() < 3) {
    return 64;
  }
  {
    std::ofstream out(std::filesystem::path(std::u8string(args[1].begin(), args[1].end())), std::ios::binary);
    const std::u8string cwd = std::filesystem::current_path().u8string();
    out << std::string(cwd.begin(), cwd.end()) << '\n';
    for (std::size_t i = 1; i < args.size(); ++i) {
      out << args[i] << '\n';
    }
    if (args[2] == "startup") {
      out << startupWindowLine() << '\n';
    }
    // Standard streams are the null device: writes must succeed and go nowhere.
    std::fputs("to the null device\n", stdout);
    std::fputs("to the null device\n", stderr);
  }
  if (args[2] == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  return args[2] == "startup" ? 0 : std::stoi(args[2]);
}
