#pragma once

#include "installer/update_choice.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tovik::installer {

// What the user sees of a run: the first prompt, the progress window, the final or error
// box. The prompt, the boxes and runWhileShowing are called on the main thread; status
// may be called from the worker that runWhileShowing runs.
class InstallerUi {
public:
  InstallerUi() = default;
  InstallerUi(const InstallerUi &) = delete;
  InstallerUi &operator=(const InstallerUi &) = delete;
  virtual ~InstallerUi() = default;

  // The first question (install, or update an installed copy): true when the user chose
  // the accept button.
  virtual bool ask(const Prompt &prompt) = 0;
  virtual void openProgress(const std::string &title, const std::string &text) = 0;
  // Percent already clamped to 0-100.
  virtual void status(int percent, const std::string &text) = 0;
  // Runs `work` on a worker thread and keeps the window responsive until it returns.
  virtual void runWhileShowing(const std::function<void()> &work) = 0;
  virtual void closeProgress() = 0;
  // An information box, or an error box; returns when the user closed it.
  virtual void showMessage(const std::string &title, const std::string &text, bool error) = 0;
};

// Nothing shown: --silent.
[[nodiscard]] std::unique_ptr<InstallerUi> makeSilentUi();
// Plain lines on standard output; the prompt asked on the terminal when there is one.
[[nodiscard]] std::unique_ptr<InstallerUi> makeConsoleUi();
// The desktop's windows when a display is there, else the console; their icon from `assets`.
[[nodiscard]] std::unique_ptr<InstallerUi> makeDesktopUi(const std::filesystem::path &assets,
                                                         const std::filesystem::path &installerFolder);

// Whether standard input is a terminal a person can answer on.
[[nodiscard]] bool standardInputIsTerminal();

} // namespace tovik::installer
