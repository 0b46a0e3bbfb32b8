// ai_sayvo_server: the loopback helper that reads chat replies aloud, transcribes
// dictation and keeps the shared speech-language preference.
#include "common/paths.hpp"
#include "common/product.hpp"
#include "helper/http_server.hpp"
#include "helper/model_provision.hpp"
#include "helper/options.hpp"
#include "helper/playback.hpp"
#include "helper/recognition_backends.hpp"
#include "helper/service.hpp"
#include "helper/speech_files.hpp"
#include "helper/transcription.hpp"
#include "platform/arguments.hpp"
#include "platform/browser_liveness.hpp"
#include "platform/known_folders.hpp"
#include "platform/library_search.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/self_path.hpp"
#include "platform/termination_signals.hpp"
#include "recognition/model_store.hpp"
#include "settings/language_file.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace tovik;
using namespace tovik::helper;

namespace {

// Request threads are detached; ending here, without running static destructors under
// them, is the clean way out once speech has been stopped.
[[noreturn]] void exitNow(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

void printBanner(const HelperOptions &options, const DictationSettings &whisper) {
  const std::string rule(66, '=');
  std::cout << rule << '\n'
            << kServiceName << ' ' << kVersionText << '\n'
            << "Server: http://" << kHelperHost << ':' << options.port << '\n'
            << "Voice: " << (options.voice.empty() ? std::string(kDefaultVoiceText) : options.voice) << '\n'
            << "Rate: " << options.rate << '\n'
            << "Volume: " << options.volume << '\n'
            << "TTS output: available\n";
  if (whisper.available) {
    std::cout << "Local dictation: available (Whisper accuracy backend)\n"
              << "Whisper model: " << whisper.model << '\n'
              << "Whisper device: " << whisper.device << '\n'
              << "Whisper compute: " << whisper.computeType << '\n';
  } else {
    std::cout << "Local dictation: not available yet\n"
              << "To enable: build Tovik AI Sayvo with its speech recognition engine, then restart this server\n";
  }
  std::cout << rule << '\n'
            << "Waiting for requests...\n"
            << "Press Ctrl+C in this window to stop the server.\n"
            << '\n'
            << std::flush;
}

// A line per whole percent of each file: a slow line still shows the download moving,
// and the installer turns these lines into its progress text.
class DownloadReport {
public:
  void operator()(std::string_view file, std::uint64_t received, std::uint64_t total) {
    const int percent = total > 0 ? static_cast<int>(std::min<std::uint64_t>(100, received * 100 / total)) : -1;
    if (file == file_ && percent == percent_ && (percent >= 0 || received < lastBytes_ + (1U << 20))) {
      return;
    }
    file_ = std::string(file);
    percent_ = percent;
    lastBytes_ = received;
    std::cout << "Downloading " << file << ": " << received;
    if (total > 0) {
      std::cout << " of " << total << " bytes (" << percent << "%)";
    } else {
      std::cout << " bytes";
    }
    std::cout << '\n' << std::flush;
  }

private:
  std::string file_;
  int percent_ = -2;
  std::uint64_t lastBytes_ = 0;
};

// One-shot model preparation (the installer's step): exit status 0 only when the model
// counts as ready afterwards.
int prepareModel(const std::filesystem::path &modelRoot, const std::string &name) {
  if (auto ready = recognition::readySnapshot(modelRoot, name)) {
    std::cout << "Whisper model " << name << " is already prepared: " << pathToUtf8(*ready) << '\n' << std::flush;
    return 0;
  }
  const std::string endpoint = recognition::hubEndpoint();
  const std::string hub = recognition::hubOrigin(endpoint);
  std::cout << "Preparing Whisper model " << name << " in " << pathToUtf8(modelRoot) << '\n'
            << "Downloading " << recognition::modelRepository(name) << " from " << hub << "...\n"
            << std::flush;
  DownloadReport report;
  auto prepared = recognition::downloadModel(
      modelRoot, name, endpoint,
      [&report](std::string_view file, std::uint64_t received, std::uint64_t total) { report(file, received, total); },
      true);
  if (!prepared) {
    std::cerr << "ai_sayvo_server: cannot prepare Whisper model " << name << ": " << prepared.error().message
              << " (model hub " << hub << ")\n";
    return 1;
  }
  // The store keeps only complete downloads, but the readiness rule is what the installer
  // relies on: check it as the installer would.
  if (!recognition::readySnapshot(modelRoot, name)) {
    std::cerr << "ai_sayvo_server: cannot prepare Whisper model " << name << ": the downloaded model is not ready\n";
    return 1;
  }
  std::cout << "Whisper model " << name << " is ready: " << pathToUtf8(prepared.value()) << '\n' << std::flush;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  platform::restrictLibrarySearch();
  const auto arguments = platform::commandLineArguments(argc, argv);
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  const ParsedCommandLine parsed = parseCommandLine("ai_sayvo_server", rest);
  if (!parsed.options) {
    std::cout << parsed.standardOutput << std::flush;
    std::cerr << parsed.standardError << std::flush;
    return parsed.exitStatus;
  }
  const HelperOptions &options = *parsed.options;

  auto self = platform::currentExecutablePath();
  if (!self) {
    std::cerr << "ai_sayvo_server: " << self.error().message << '\n';
    return 1;
  }
  const std::filesystem::path base = self.value().parent_path();
  if (options.prepareModel) {
    return prepareModel(base / "whisper-models", *options.prepareModel);
  }

  auto backend = makeRecognitionBackend();
  DictationSettings whisper;
  whisper.model = options.whisperModel;
  whisper.modelRoot = base / "whisper-models";
  whisper.device = options.whisperDevice;
  whisper.computeType = options.whisperComputeType;
  whisper.available = backend->available();

  printBanner(options, whisper);

  // A long text to read aloud passes through a few copies of itself; blocks that large
  // are released as soon as the request is done with them.
  platform::returnLargeBlocksAtOnce(std::size_t{16} << 20U);
  Log log(std::cout, std::cerr);
  // Whatever ended an earlier helper (a crash, a kill), the user's audio and reply texts it
  // left in the temporary folder go now.
  if (auto temp = platform::temporaryDirectory()) {
    const std::size_t removed = removeStaleSpeechFiles(temp.value(), platform::processExists);
    if (removed > 0) {
      log.stamped("Removed " + std::to_string(removed) + " dictation and utterance files left by an earlier run");
    }
  }
  Playback playback(SpeechSettings{options.voice, options.rate, options.volume,
                                   base / pathFromUtf8(std::string("speech_worker") + TOVIK_EXECUTABLE_SUFFIX)},
                    log);
  Transcriber transcriber(*backend, whisper, log);
  SayvoService service(playback, transcriber, whisper, base / pathFromUtf8(kLanguageSelectionFileName), log);
  // Read-aloud needs no model: a missing one is fetched in the background while the helper
  // already serves.
  ModelProvisionSettings provisionSettings;
  provisionSettings.modelRoot = whisper.modelRoot;
  provisionSettings.languageFile = base / pathFromUtf8(kLanguageSelectionFileName);
  provisionSettings.endpoint = recognition::hubEndpoint();
  // The first dictation after a start or a language change finds its model loaded.
  provisionSettings.onReady = [&](const std::string &name) {
    if (Status loaded = transcriber.preload(name); !loaded) {
      log.stamped("Speech model " + name + " not loaded ahead: " + loaded.error().message);
    }
  };
  ModelProvision provision(std::move(provisionSettings), log);
  if (whisper.available) {
    service.setModelProvision(&provision);
  }
  HttpServer server(service, log);

  std::atomic<bool> interrupted{false};
  server.onSignals(platform::terminationSignals(), [&] {
    interrupted = true;
    server.stop();
  });
  playback.startBrowserWatchdog(platform::browserIsRunning);

  if (options.port < 0 || options.port > 65535) {
    std::cerr << "ai_sayvo_server: port must be 0-65535\n";
    playback.cleanupOnExit();
    exitNow(1);
  }
  Status listening = server.listen(static_cast<unsigned short>(options.port));
  if (!listening) {
    std::cerr << "ai_sayvo_server: " << listening.error().message << '\n';
    playback.cleanupOnExit();
    exitNow(1);
  }

  if (whisper.available) {
    provision.start();
  }
  server.run();
  if (interrupted) {
    std::cout << '\n' << kServiceName << " stopped.\n" << std::flush;
  }
  playback.cleanupOnExit();
  exitNow(0);
}
