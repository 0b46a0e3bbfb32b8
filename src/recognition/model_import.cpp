#include "recognition/model_import.hpp"

#include "common/paths.hpp"
#include "platform/files.hpp"
#include "recognition/model_store.hpp"
#include "recognition/vocabulary.hpp"
#include "recognition/whisper_config.hpp"

#include <array>

namespace tovik::recognition {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kRevision = "offline";
constexpr std::array<std::string_view, 5> kFiles = {"config.json", "tokenizer.json", "vocabulary.txt",
                                                    "vocabulary.json", "model.bin"};
} // namespace

fs::path offlineModelFolder(const fs::path &root, std::string_view name) {
  return root / "offline" / pathFromUtf8(std::string(name));
}

Result<fs::path> importOfflineModel(const fs::path &root, std::string_view name) {
  const fs::path source = offlineModelFolder(root, name);
  const std::string where = "the model folder " + pathToUtf8(source);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    return Error{where + " does not exist"};
  }
  const auto size = fs::file_size(source / "model.bin", ec);
  if (ec) {
    return Error{where + " has no model.bin"};
  }
  if (size <= kReadyModelBytes) {
    return Error{where + " holds a model.bin of " + std::to_string(size) + " bytes, too small for a model"};
  }
  if (auto config = readWhisperConfig(source / "config.json"); !config) {
    return config.error().wrap(where + ": config.json");
  }
  if (auto vocabulary = Vocabulary::readFromModelFolder(source); !vocabulary) {
    return vocabulary.error().wrap(where + ": vocabulary");
  }
  const fs::path folder = modelFolder(root, name);
  const fs::path snapshot = folder / "snapshots" / pathFromUtf8(std::string(kRevision));
  fs::create_directories(snapshot, ec);
  if (ec) {
    return Error{"cannot create the model snapshot: " + ec.message()};
  }
  for (std::string_view file : kFiles) {
    const fs::path from = source / pathFromUtf8(std::string(file));
    if (!fs::is_regular_file(from, ec)) {
      continue;
    }
    // Whole or not at all: a copy cut short never carries the final name.
    const fs::path target = snapshot / pathFromUtf8(std::string(file));
    const fs::path temporary = snapshot / pathFromUtf8(std::string(file) + ".importing");
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
      fs::remove(target, ec);
      ec.clear();
      fs::rename(temporary, target, ec);
    }
    if (ec) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return Error{"cannot copy " + std::string(file) + " from " + where + ": " + ec.message()};
    }
  }
  fs::create_directories(folder / "refs", ec);
  if (auto st = platform::replaceFileAtomically(folder / "refs" / "main", ".main-", std::string(kRevision)); !st) {
    return st.error().wrap("cannot record the model revision");
  }
  if (!findReadyModel(snapshot)) {
    return Error{where + ": the copied model is not ready"};
  }
  return snapshot;
}

} // namespace tovik::recognition
