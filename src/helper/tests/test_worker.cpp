// A recording speech worker for the helper's tests, installed as speech_worker beside a
// copy of the helper. It writes its arguments and the utterance text to
// records/<pid>.txt beside itself, then obeys directives in the text: "[hold]" waits a
// minute (until the helper ends it), "[exit N]" exits with N. It deletes the utterance
// file like the real worker, then adds "END" to its record.
// Given -ProgressFile (left out of the record, so the record's lines stay where they were)
// it reports progress as the real worker does: the UTF-16 offset of each word start of
// the text, then its length. Holding, it reports instead the offsets a test appends to
// records/<pid>.say, as they come, so a test decides where the voice is.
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
  std::filesystem::path progressFile;
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-TextFile") {
      textFile = pathFromUtf8(arguments[i + 1]);
    } else if (arguments[i] == "-ProgressFile") {
      progressFile = pathFromUtf8(arguments[i + 1]);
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
      if (arguments[i] == "-ProgressFile") {
        ++i;
        continue;
      }
      out << arguments[i] << '\n';
    }
    out << "TEXT:" << content << '\n';
  }
  std::filesystem::rename(partial, record, ignored);

  int status = 0;
  const auto report = [&](std::size_t offset) {
    if (!progressFile.empty()) {
      std::ofstream(progressFile, std::ios::binary | std::ios::app) << offset << '\n';
    }
  };
  if (content.find("[hold]") != std::string::npos) {
    const auto say = records / (std::to_string(TOVIK_GETPID()) + ".say");
    std::size_t passed = 0;
    for (int tick = 0; tick < 1200; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto said = platform::readFilePrefix(say, 1U << 16U);
      if (!progressFile.empty() && said && said.value().size() > passed) {
        const std::size_t end = said.value().rfind('\n');
        if (end != std::string::npos && end + 1 > passed) {
          std::ofstream(progressFile, std::ios::binary | std::ios::app)
              << said.value().substr(passed, end + 1 - passed);
          passed = end + 1;
        }
      }
    }
  } else {
    // UTF-16 units: a byte that continues a character adds none, a four-byte one adds two.
    std::size_t units = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
      const auto byte = static_cast<unsigned char>(content[i]);
      const bool startsWord =
          byte > ' ' && (byte & 0xC0U) != 0x80U && (i == 0 || content[i - 1] == ' ' || content[i - 1] == '\n');
      if (startsWord) {
        report(units);
      }
      units += (byte & 0xC0U) == 0x80U ? 0 : (byte >= 0xF0U ? 2 : 1);
    }
    report(units);
  }
  const auto exitAt = content.find("[exit ");
  if (exitAt != std::string::npos) {
    status = std::atoi(content.c_str() + exitAt + 6);
  }
  std::filesystem::remove(textFile, ignored);
  std::ofstream(record, std::ios::binary | std::ios::app) << "END\n";
  return status;
}
