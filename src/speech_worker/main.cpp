// speech_worker: speaks one utterance file with the system voices, then deletes it.
// The helper starts one per utterance and ends it to stop speech.
#include "platform/arguments.hpp"
#include "speech_worker/speech_engine.hpp"
#include "speech_worker/worker.hpp"

#include <iostream>

int main(int argc, char **argv) {
  const auto arguments = tovik::platform::commandLineArguments(argc, argv);
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  auto parameters = tovik::speech::parseWorkerParameters(rest);
  if (!parameters) {
    std::cerr << "speech_worker: " << parameters.error().message << '\n';
    return 1;
  }
  if (!parameters.value().voiceListFile.empty()) {
    return tovik::speech::listVoices(parameters.value().voiceListFile, tovik::speech::createSpeechEngine, std::cerr);
  }
  return tovik::speech::runWorker(parameters.value(), tovik::speech::createSpeechEngine, std::cout, std::cerr);
}
