// Tovik AI Sayvo: the tray controller that keeps the local helper running.
#include "platform/arguments.hpp"
#include "platform/library_search.hpp"
#include "tray/tray_main.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  tovik::platform::restrictLibrarySearch();
  auto arguments = tovik::platform::commandLineArguments(0, nullptr);
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());
  }
  return tovik::tray::trayMain(arguments);
}
