#include "helper_process.hpp"

#include "platform/self_path.hpp"
#include "support.hpp"

#include <thread>

namespace tovik::helper::testing_support {

using namespace std::chrono_literals;

HelperProcess::~HelperProcess() {
  if (helper_.valid()) {
    (void)helper_.killTree();
    (void)helper_.waitFor(10s);
  }
  endBrowser();
  // Workers the helper left running (it was killed) end with the folder's removal anyway;
  // give them a moment so the folder can go.
  std::this_thread::sleep_for(50ms);
}

std::optional<std::string> HelperProcess::prepare() {
  auto made = platform::makeTemporaryDirectory("tovik-helper-test-");
  if (!made) {
    return made.error().message;
  }
  dir_ = std::move(made).value();
  auto self = platform::currentExecutablePath();
  if (!self) {
    return self.error().message;
  }
  // The build puts every program in one folder.
  const auto programs = self.value().parent_path();
  const auto built = programs / TOVIK_HELPER_NAME;
  const auto worker = programs / TOVIK_TEST_WORKER_NAME;
  std::error_code error;
  helperPath_ = dir_.path() / TOVIK_HELPER_NAME;
  browserPath_ = dir_.path() / (std::string("chrome") + TOVIK_EXE_SUFFIX);
  std::filesystem::copy_file(built, helperPath_, error);
  if (!error) {
    std::filesystem::copy_file(worker, dir_.path() / (std::string("speech_worker") + TOVIK_EXE_SUFFIX), error);
  }
  if (!error) {
    std::filesystem::copy_file(worker, browserPath_, error);
  }
  if (error) {
    return "copy programs: " + error.message();
  }
  nextOutputFile();
  return std::nullopt;
}

std::optional<std::string> HelperProcess::startBrowser() {
  auto started = platform::startHiddenProcess({browserPath_, {"browser"}, {}});
  if (!started) {
    return started.error().message;
  }
  browser_ = std::move(started).value();
  return std::nullopt;
}

void HelperProcess::endBrowser() {
  if (browser_.valid()) {
    (void)browser_.killTree();
    (void)browser_.waitFor(10s);
    browser_ = platform::Process();
  }
}

std::optional<std::string> HelperProcess::start(const std::vector<std::string> &options) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    nextOutputFile();
    port_ = freePort();
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--port", std::to_string(port_)});
    auto started = platform::startHiddenProcess({helperPath_, arguments, dir_.path()}, outputFile_);
    if (!started) {
      return started.error().message;
    }
    helper_ = std::move(started).value();
    const bool serving = waitUntil(
        [&] {
          if (!helper_.running()) {
            return true;
          }
          return output().find("Waiting for requests...") != std::string::npos &&
                 roundTrip(port_, request("GET", "/health", port_), 2s).status == 200;
        },
        30s);
    if (serving && helper_.running()) {
      return std::nullopt;
    }
    // Another program took the port in the meantime: try another.
    (void)helper_.killTree();
    (void)helper_.waitFor(10s);
    helper_ = platform::Process();
  }
  return "the helper did not start serving: " + output();
}

int HelperProcess::runToEnd(const std::vector<std::string> &arguments) {
  nextOutputFile();
  auto started = platform::startHiddenProcess({helperPath_, arguments, dir_.path()}, outputFile_);
  if (!started) {
    return -1;
  }
  const auto status = started.value().waitFor(30s);
  return status.value_or(-2);
}

void HelperProcess::nextOutputFile() {
  // A file of its own for every run: on Windows a file removed while the last run's
  // handle is still open is only pending deletion, and under Wine the next run's output
  // could land in it and vanish with it.
  outputFile_ = dir_.path() / ("output-" + std::to_string(++runs_) + ".txt");
}

std::string HelperProcess::output() const {
  // Console output on Windows ends its lines in CR LF.
  std::string text = readFile(outputFile_);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += text[i];
    }
  }
  return out;
}

} // namespace tovik::helper::testing_support
