#include "helper/options.hpp"

#include "common/product.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tovik::helper {

namespace {

struct OptionSpec {
  std::string_view name;
  std::string_view metavar;
  bool integer;
};

constexpr std::array<std::string_view, 2> kPreparableModels = {"base", "base.en"};

constexpr std::array<OptionSpec, 8> kOptions = {{
    {"--port", "PORT", true},
    {"--voice", "VOICE", false},
    {"--rate", "RATE", true},
    {"--volume", "VOLUME", true},
    {"--whisper-model", "WHISPER_MODEL", false},
    {"--whisper-device", "WHISPER_DEVICE", false},
    {"--whisper-compute-type", "WHISPER_COMPUTE_TYPE", false},
    {"--prepare-model", "{base,base.en}", false},
}};

std::string usage(const std::string &program) {
  const std::string lead = "usage: " + program + " ";
  const std::string indent(lead.size(), ' ');
  std::string out = lead + "[-h]";
  std::size_t lineLength = out.size();
  for (const auto &option : kOptions) {
    std::string item = "[";
    item.append(option.name).append(" ").append(option.metavar).append("]");
    if (lineLength + 1 + item.size() > 80) {
      out += "\n" + indent + item;
      lineLength = indent.size() + item.size();
    } else {
      out += " " + item;
      lineLength += 1 + item.size();
    }
  }
  return out + "\n";
}

std::string help(const std::string &program) {
  std::string out = usage(program) + "\n" + std::string(kServiceName) + " v" + std::string(kVersionText) +
                    "\n\noptions:\n  -h, --help            print this help, then exit\n";
  for (const auto &option : kOptions) {
    out += "  " + std::string(option.name) + " " + std::string(option.metavar) + "\n";
  }
  return out;
}

void assign(HelperOptions &options, std::string_view name, const std::string &text, int number) {
  if (name == "--port") {
    options.port = number;
  } else if (name == "--voice") {
    options.voice = text;
  } else if (name == "--rate") {
    options.rate = number;
  } else if (name == "--volume") {
    options.volume = number;
  } else if (name == "--whisper-model") {
    options.whisperModel = text;
  } else if (name == "--whisper-device") {
    options.whisperDevice = text;
  } else if (name == "--prepare-model") {
    options.prepareModel = text;
  } else {
    options.whisperComputeType = text;
  }
}

} // namespace

ParsedCommandLine parseCommandLine(const std::string &program, const std::vector<std::string> &arguments) {
  ParsedCommandLine parsed;
  const auto fail = [&](const std::string &message) {
    parsed.options.reset();
    parsed.exitStatus = 2;
    parsed.standardError = usage(program) + program + ": error: " + message + "\n";
    return parsed;
  };

  HelperOptions options;
  std::vector<std::string> unrecognized;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      parsed.standardOutput = help(program);
      return parsed;
    }
    const std::size_t equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, argument.rfind("--", 0) == 0 ? equals : 0);
    const OptionSpec *spec = nullptr;
    for (const auto &option : kOptions) {
      if (option.name == name) {
        spec = &option;
      }
    }
    if (spec == nullptr) {
      unrecognized.push_back(argument);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && (arguments[i + 1].rfind("--", 0) != 0 || arguments[i + 1] == "--")) {
      value = arguments[++i];
    } else {
      return fail(std::string(spec->name) + " needs a value");
    }
    int number = 0;
    if (spec->integer) {
      const auto integer = parseLenientInt(value);
      if (!integer) {
        return fail(std::string(spec->name) + " needs a whole number, not '" + value + "'");
      }
      number = *integer;
    }
    if (spec->name == "--prepare-model" &&
        std::find(kPreparableModels.begin(), kPreparableModels.end(), value) == kPreparableModels.end()) {
      return fail("--prepare-model takes base or base.en, not '" + value + "'");
    }
    assign(options, spec->name, value, number);
  }
  if (!unrecognized.empty()) {
    std::string list;
    for (const auto &item : unrecognized) {
      list += (list.empty() ? "" : " ") + item;
    }
    return fail("unknown option " + list);
  }
  parsed.options = options;
  return parsed;
}

} // namespace tovik::helper
