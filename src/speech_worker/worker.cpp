#include "speech_worker/worker.hpp"

#include "common/build_info.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/text_offsets.hpp"
#include "platform/files.hpp"
#include "speech_worker/speech_rate.hpp"

#include <fstream>

namespace tovik::speech {

namespace {

// An utterance is a chat reply; anything near this size is not one.
constexpr std::size_t kMaxUtteranceBytes = 64U * 1024U * 1024U;

bool hasNonSpace(std::string_view text) {
  return !trimAsciiWhitespace(text).empty();
}

} // namespace

Result<WorkerParameters> parseWorkerParameters(const std::vector<std::string> &arguments) {
  WorkerParameters parameters;
  bool haveFile = false;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const std::string name = asciiLower(arguments[i]);
    if (i + 1 >= arguments.size()) {
      return Error{"missing an argument for parameter " + arguments[i]};
    }
    const std::string &value = arguments[i + 1];
    if (name == "-textfile") {
      parameters.textFile = pathFromUtf8(value);
      haveFile = true;
    } else if (name == "-voicename") {
      parameters.voiceName = value;
    } else if (name == "-language") {
      parameters.language = value;
    } else if (name == "-speed") {
      const auto speed = parseSpeed(value);
      if (!speed) {
        return Error{"cannot convert value \"" + value + "\" of parameter " + arguments[i] + " to a speed"};
      }
      parameters.speed = *speed;
    } else if (name == "-progressfile") {
      parameters.progressFile = pathFromUtf8(value);
    } else if (name == "-listvoices") {
      parameters.voiceListFile = pathFromUtf8(value);
    } else if (name == "-rate" || name == "-volume") {
      const auto number = parseLenientInt(value);
      if (!number) {
        return Error{"cannot convert value \"" + value + "\" of parameter " + arguments[i] + " to an integer"};
      }
      (name == "-rate" ? parameters.rate : parameters.volume) = *number;
    } else {
      return Error{"a parameter cannot be found that matches parameter name " + arguments[i]};
    }
  }
  if (!parameters.voiceListFile.empty()) {
    return parameters;
  }
  if (!haveFile || parameters.textFile.empty()) {
    return Error{"parameter -TextFile is required"};
  }
  return parameters;
}

int listVoices(const std::filesystem::path &file,
               const std::function<Result<std::unique_ptr<SpeechEngine>>()> &createEngine, std::ostream &err) {
  auto created = createEngine();
  if (!created) {
    err << "speech_worker: " << created.error().message << '\n';
    return 1;
  }
  std::string listing;
  for (const auto &voice : created.value()->voices()) {
    if (!voice.enabled || voice.name.find_first_of("\t\r\n") != std::string::npos) {
      continue;
    }
    listing += voice.name + '\t';
    for (std::size_t i = 0; i < voice.languages.size(); ++i) {
      listing += (i == 0 ? "" : ",") + voice.languages[i];
    }
    listing += '\n';
  }
  Status written = platform::replaceFileAtomically(file, ".tovik-voices-", listing);
  if (!written) {
    err << "speech_worker: " << written.error().message << '\n';
    return 1;
  }
  return 0;
}

int runWorker(const WorkerParameters &parameters,
              const std::function<Result<std::unique_ptr<SpeechEngine>>()> &createEngine, std::ostream &out,
              std::ostream &err) {
  const platform::RemoveOnExit removeText(parameters.textFile);
  auto text = platform::readFilePrefix(parameters.textFile, kMaxUtteranceBytes);
  if (!text) {
    err << "speech_worker: " << text.error().message << '\n';
    return 1;
  }
  auto created = createEngine();
  if (!created) {
    err << "speech_worker: " << created.error().message << '\n';
    return 1;
  }
  SpeechEngine &engine = *created.value();
  (void)engine.setRate(parameters.rate, parameters.speed);
  (void)engine.setVolume(parameters.volume);

  const std::string voiceName(trimAsciiWhitespace(parameters.voiceName));
  const std::string language = asciiLower(trimAsciiWhitespace(parameters.language));
  if (!voiceName.empty()) {
    // An explicit voice always wins over matching the reply's language.
    if (!engine.selectVoice(voiceName)) {
      out << "Voice not found, using " << kDefaultVoiceText << ": " << voiceName << '\n';
    }
  } else if (!language.empty() && language != "auto" && language != "en") {
    for (const auto &voice : engine.voices()) {
      bool speaks = false;
      for (const auto &code : voice.languages) {
        speaks = speaks || asciiLower(code) == language;
      }
      if (voice.enabled && speaks) {
        (void)engine.selectVoice(voice.name); // no match or a failure: the default voice
        break;
      }
    }
  }

  std::string_view content = text.value();
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) {
    content.remove_prefix(3);
  }
  // Appended, never rewritten: the helper reads the last whole line while this writes.
  std::ofstream progress;
  TextOffsets offsets(content);
  if (!parameters.progressFile.empty()) {
    progress.open(parameters.progressFile, std::ios::binary | std::ios::app);
    if (!progress) {
      err << "speech_worker: cannot open the progress file\n";
    } else {
      // Only forward: a synthesiser may name a place again (espeak-ng at a clause's end).
      engine.onProgress([&progress, &offsets, written = std::optional<std::size_t>()](std::size_t byte) mutable {
        const std::size_t offset = offsets.utf16OfByte(byte);
        if (!written || offset > *written) {
          progress << offset << '\n' << std::flush;
          written = offset;
        }
      });
    }
  }
  if (hasNonSpace(content)) {
    Status spoken = engine.speak(content);
    engine.onProgress(nullptr);
    if (!spoken) {
      err << "speech_worker: " << spoken.error().message << '\n';
      return 1;
    }
  }
  if (progress.is_open()) {
    progress << offsets.utf16OfByte(content.size()) << '\n' << std::flush;
  }
  progress.close();
  created.value().reset();
  return 0;
}

} // namespace tovik::speech
