#pragma once

// The real ai_sayvo_server, copied with the recording worker (as its speech_worker) into
// a folder of its own, started on a free port with its output in a file. A stand-in
// browser process runs beside it, so its watchdog sees a browser.
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovik::helper::testing_support {

class HelperProcess {
public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess &) = delete;
  HelperProcess &operator=(const HelperProcess &) = delete;
  ~HelperProcess();

  // Prepares the folder; false (with a message) when something is missing.
  [[nodiscard]] std::optional<std::string> prepare();
  // Starts the browser stand-in.
  [[nodiscard]] std::optional<std::string> startBrowser();
  void endBrowser();
  // Starts the helper with these options plus "--port <free port>" and waits until it serves.
  [[nodiscard]] std::optional<std::string> start(const std::vector<std::string> &options = {});
  // Runs the helper with exactly these arguments to its end; its exit status.
  int runToEnd(const std::vector<std::string> &arguments);

  [[nodiscard]] unsigned short port() const { return port_; }
  [[nodiscard]] const std::filesystem::path &folder() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path records() const { return dir_.path() / "records"; }
  [[nodiscard]] std::string output() const;
  platform::Process &process() { return helper_; }

private:
  void nextOutputFile();

  platform::TemporaryDirectory dir_;
  std::filesystem::path helperPath_;
  std::filesystem::path browserPath_;
  std::filesystem::path outputFile_;
  platform::Process helper_;
  platform::Process browser_;
  unsigned short port_ = 0;
  int runs_ = 0;
};

} // namespace tovik::helper::testing_support
