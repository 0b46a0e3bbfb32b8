#pragma once

#include "common/error.hpp"
#include "speech_worker/speech_engine.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tovik::speech {

// The named parameters the helper passes for each utterance.
struct WorkerParameters {
  std::filesystem::path textFile;
  std::string voiceName;
  std::string language;
  int rate = 0;
  int volume = 100;
  // -Speed: the user's reading speed, a factor of normal (speech_rate.hpp).
  double speed = 1.0;
  // -ProgressFile: an existing file to append the voice's progress to, one line per word
  // reached: the offset, in UTF-16 code units, into the text of -TextFile (after a byte
  // order mark), ending with the text's length once all of it is spoken.
  std::filesystem::path progressFile;
  // -ListVoices: instead of speaking, write the installed voices to this file.
  std::filesystem::path voiceListFile;
};

// "-Name value" pairs; names compare without regard to case. `arguments` excludes the
// program name.
[[nodiscard]] Result<WorkerParameters> parseWorkerParameters(const std::vector<std::string> &arguments);

// The installed voices as the helper's GET /voices reads them: one line per enabled voice,
// its name, a tab, then its language codes joined by commas. Returns the exit status.
int listVoices(const std::filesystem::path &file,
               const std::function<Result<std::unique_ptr<SpeechEngine>>()> &createEngine, std::ostream &err);

// The worker's steps: rate and volume, the voice (by name, else by language), then the
// file's text spoken to the end, then the file deleted. Returns the exit status: 0 when it
// ran to the end. The utterance file is deleted on every path.
int runWorker(const WorkerParameters &parameters,
              const std::function<Result<std::unique_ptr<SpeechEngine>>()> &createEngine, std::ostream &out,
              std::ostream &err);

} // namespace tovik::speech
