// A recording speech worker for the helper's tests, installed as speech_worker beside a
// copy of the helper. It writes its arguments and the utterance text to
// records/<pid>.txt beside itself, then obeys directives in the text: "[hold]" waits a
// minute (until the helper ends it), "[exit N]" exits with N. It deletes the utterance
// file like the real worker, then adds "END" to its record.
// Started as "<copy> browser" it stands in for a browser process and just waits.
// Started with "-ListVoices <file>" it writes a fixed list of three voices there.
#include "common/paths.hpp"
#include "platform/arguments.hpp"
#include "platform/files.hpp"
#include "platform/self_path.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#define TOVIK_GETPID _getpid
#else
#include <unistd.h>
#define TOVIK_GETPID getpid
#endif

using namespace tovik;

int main(int argc, char **argv) {
  const auto arguments = platform::commandLineArguments(argc, argv);
  if (arguments.size() >= 2 && arguments[1] == "browser") {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
  }
  if (arguments.size() == 3 && arguments[1] == "-ListVoices") {
    std::ofstream(pathFromUtf8(arguments[2]), std::ios::binary)
        << "Test Voice English\ten\nTest Voix Fran\xC3\xA7\x61ise\tfr\nTest Stimme\tde\n";
    return 0;
  }
  auto self = platform::currentExecutablePath();
  if (!self) {
    return 70;
  }
  const auto records = self.value().parent_path() / "records";
  std::error_code ignored;
  std::filesystem::create_directories(records, ignored);

  std::filesystem::path textFile;
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-TextFile") {
      textFile = pathFromUtf8(arguments[i + 1]);
    }
  }
  const auto text = platform::readFilePrefix(textFile, 1U << 20U);
  const std::string content = text ? text.value() : std::string("<unreadable>");

  // Written under another name first, so a reader never sees half a record.
  const auto record = records / (std::to_string(TOVIK_GETPID()) + ".txt");
  const auto partial = records / (std::to_string(TOVIK_GETPID()) + ".partial");
  {
    std::ofstream out(partial, std::ios::binary);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      out << arguments[i] << '\n';
    }
    out << "TEXT:" << content << '\n';
  }
  std::filesystem::rename(partial, record, ignored);

  int status = 0;
  if (content.find("[hold]") != std::string::npos) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  const auto exitAt = content.find("[exit ");
  if (exitAt != std::string::npos) {
    status = std::atoi(content.c_str() + exitAt + 6);
  }
  std::filesystem::remove(textFile, ignored);
  std::ofstream(record, std::ios::binary | std::ios::app) << "END\n";
  return status;
}
