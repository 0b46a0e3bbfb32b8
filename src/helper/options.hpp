#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovik::helper {

struct HelperOptions {
  int port = 5055;
  std::string voice;
  int rate = 0;
  int volume = 100;
  std::string whisperModel = "base.en";
  std::string whisperDevice = "cpu";
  std::string whisperComputeType = "int8";
  // Set: prepare this model ("base" or "base.en") under whisper-models and exit, instead of serving.
  std::optional<std::string> prepareModel;
};

// What the command line asks for: options to run with, or an exit right away with text
// for standard output (help, status 0) or standard error (misuse, status 2).
struct ParsedCommandLine {
  std::optional<HelperOptions> options;
  int exitStatus = 0;
  std::string standardOutput;
  std::string standardError;
};

// Long options only, "--name value" or "--name=value"; `arguments` excludes the program name.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::string &program, const std::vector<std::string> &arguments);

} // namespace tovik::helper
