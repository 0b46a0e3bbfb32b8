// Tovik AI Sayvo: the tray controller that keeps the local helper running.
#include "platform/arguments.hpp"
#include "tray/tray_main.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  auto arguments = tovik::platform::commandLineArguments(0, nullptr);
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());
  }
  return tovik::tray::trayMain(arguments);
}
