#include "installer/installer_ui.hpp"

#include "common/product.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace tovik::installer {

namespace {

class SilentUi final : public InstallerUi {
public:
  bool ask(const Prompt & /*prompt*/) override { return true; }
  void openProgress(const std::string & /*title*/, const std::string & /*text*/) override {}
  void status(int /*percent*/, const std::string & /*text*/) override {}
  void runWhileShowing(const std::function<void()> &work) override { work(); }
  void closeProgress() override {}
  void showMessage(const std::string & /*title*/, const std::string & /*text*/, bool /*error*/) override {}
};

class ConsoleUi final : public InstallerUi {
public:
  bool ask(const Prompt &prompt) override {
    if (!standardInputIsTerminal()) {
      return prompt.acceptIsDefault; // nobody to ask (a script): the answer Enter would give
    }
    // The window's "Click Install to continue." line names a button the terminal does not have.
    std::cout << prompt.text.substr(0, prompt.text.find('\n')) << '\n'
              << prompt.accept << (prompt.acceptIsDefault ? "? [Y/n] " : "? [y/N] ") << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      return false;
    }
    if (answer.empty()) {
      return prompt.acceptIsDefault;
    }
    return answer == "y" || answer == "Y" || answer == "yes";
  }
  void openProgress(const std::string &title, const std::string &text) override {
    std::cout << title << '\n';
    status(1, text);
  }
  void status(int percent, const std::string &text) override {
    // A stage prints once; the download below it at most every two seconds, and its end.
    const auto now = std::chrono::steady_clock::now();
    const std::string stage = text.substr(0, text.find('\n'));
    if (text == last_ || (stage == lastStage_ && now - lastPrint_ < std::chrono::seconds(2) &&
                          text.find("(100%)") == std::string::npos)) {
      return;
    }
    last_ = text;
    lastStage_ = stage;
    lastPrint_ = now;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "[%3d%%] ", percent);
    std::cout << prefix << text << '\n' << std::flush;
  }
  void runWhileShowing(const std::function<void()> &work) override { work(); }
  void closeProgress() override {}
  void showMessage(const std::string &title, const std::string &text, bool error) override {
    (error ? std::cerr : std::cout) << '\n' << title << '\n' << text << '\n' << std::flush;
  }

private:
  std::string last_;
  std::string lastStage_;
  std::chrono::steady_clock::time_point lastPrint_;
};

} // namespace

std::unique_ptr<InstallerUi> makeSilentUi() {
  return std::make_unique<SilentUi>();
}
std::unique_ptr<InstallerUi> makeConsoleUi() {
  return std::make_unique<ConsoleUi>();
}

} // namespace tovik::installer
