// Tovik AI Sayvo: the tray controller that keeps the local helper running.
#include "tray/tray_main.hpp"

int main(int argc, char **argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return tovik::tray::trayMain(arguments);
}
