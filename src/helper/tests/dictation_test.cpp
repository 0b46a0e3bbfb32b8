// Dictation through the real program with its real speech engine: models in the hub cache
// layout beside it (small random Whisper models written by the engine's numpy reference)
// and the one-shot model preparation against a local hub.
#include "common/paths.hpp"
#include "helper_process.hpp"
#include "platform/environment.hpp"
#include "platform/self_path.hpp"
#include "recognition/model_store.hpp"
#include "support.hpp"

#include "fake_hub.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovik::helper {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using recognition::testing::FakeHub;

const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";
// Nothing listens there: a test that reached for a hub would fail instead of going out.
const std::string kNoHub = "http://127.0.0.1:1";

// The helper started next inherits it.
void setHubEndpoint(const std::string &endpoint) {
#ifdef _WIN32
  const std::wstring value(endpoint.begin(), endpoint.end());
  SetEnvironmentVariableW(L"HF_ENDPOINT", value.c_str());
#else
  setenv("HF_ENDPOINT", endpoint.c_str(), 1);
#endif
}

// The random float32 model the engine's reference writes; over 10 MB, so it counts as ready.
fs::path fixtureModel() {
  const auto dir = platform::environmentVariable("TOVIK_RECOGNITION_FIXTURES");
  return fs::absolute(pathFromUtf8(dir.value_or("fixtures")) / "tiny32");
}

int count(const std::string &text, const std::string &part) {
  int found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

class DictationTest : public testing::Test {
protected:
  void SetUp() override {
    setHubEndpoint(kNoHub);
    ASSERT_FALSE(helper_.prepare());
    ASSERT_TRUE(fs::exists(fixtureModel() / "model.bin")) << fixtureModel();
    // Data files the engine keeps beside the program travel with the copy.
    const auto built = platform::currentExecutablePath().value().parent_path();
    for (const auto &entry : fs::directory_iterator(built)) {
      if (entry.is_regular_file() && entry.path().extension() == ".bin") {
        fs::copy_file(entry.path(), helper_.folder() / entry.path().filename());
      }
    }
  }

  void installModel(const std::string &name) {
    const fs::path folder = recognition::modelFolder(helper_.folder() / "whisper-models", name);
    const fs::path snapshot = folder / "snapshots" / kRevision;
    fs::create_directories(snapshot);
    fs::create_directories(folder / "refs");
    std::ofstream(folder / "refs" / "main", std::ios::binary) << kRevision;
    for (const auto &entry : fs::directory_iterator(fixtureModel())) {
      fs::copy_file(entry.path(), snapshot / entry.path().filename());
    }
  }

  RawResponse transcribe(const std::string &language, const std::string &body) {
    return roundTrip(helper_.port(),
                     request("POST", "/transcribe", helper_.port(), "X-TOVIK-Language: " + language + "\r\n", body),
                     std::chrono::seconds(120));
  }

  HelperProcess helper_;
};

TEST_F(DictationTest, ModelsLoadOnceEachFromTheHubLayoutSilenceIsAnEmptyTextUndecodableAudioA500) {
  installModel("base");
  installModel("base.en");
  ASSERT_FALSE(helper_.start());
  EXPECT_NE(helper_.output().find("Local dictation: available (Whisper accuracy backend)\n"), std::string::npos);
  EXPECT_NE(roundTrip(helper_.port(), request("GET", "/health", helper_.port())).body.find(R"("dictation": true)"),
            std::string::npos);

  const std::string failed = R"({"ok": false, "error": "Whisper transcription failed: )";
  for (const char *language : {"de", "auto", "en", "xx-not-listed"}) {
    const auto response = transcribe(language, "this is not a wav file");
    if (std::string(language) == "xx-not-listed") {
      EXPECT_EQ(response.status, 400) << response.raw;
      continue;
    }
    EXPECT_EQ(response.status, 500) << language << ": " << response.raw;
    EXPECT_EQ(response.body.rfind(failed, 0), 0U) << response.body;
    EXPECT_NE(response.body.find(R"(", "backend": "whisper"})"), std::string::npos) << response.body;
  }
  // Audio without speech: the voice-activity filter leaves nothing to decode, so the
  // answer is an empty text, the same every time.
  const std::string silence = readFile(fixtureModel().parent_path() / "silence.wav");
  for (const char *language : {"en", "de"}) {
    const auto response = transcribe(language, silence);
    EXPECT_EQ(response.status, 200) << response.raw;
    EXPECT_EQ(response.body, R"({"ok": true, "text": "", "backend": "whisper"})");
  }
  const std::string output = helper_.output();
  EXPECT_EQ(count(output, "] Loading Whisper model: base\n"), 1) << output;
  EXPECT_EQ(count(output, "] Loading Whisper model: base.en\n"), 1) << output;
  EXPECT_EQ(count(output, "TRANSCRIBE ERROR: Whisper transcription failed: "), 3) << output;
  // Nothing was fetched: the prepared models were used as they are.
  EXPECT_EQ(output.find("download"), std::string::npos) << output;
}

TEST_F(DictationTest, AudioOfAnImpossibleRateIsRefusedAtOnceAndTheEngineStaysFree) {
  installModel("base.en");
  ASSERT_FALSE(helper_.start());
  // 200 frames said to be at 1 Hz: resampled they would be 3.2 million samples.
  const auto started = std::chrono::steady_clock::now();
  const auto refused = transcribe("en", wavClaiming(1, 200));
  EXPECT_EQ(refused.status, 400) << refused.raw;
  EXPECT_EQ(refused.body, R"({"ok": false, "error": "Recording has an unsupported sample rate."})");
  const auto tooLong = transcribe("en", wavClaiming(8000, 8000 * 361));
  EXPECT_EQ(tooLong.status, 413) << tooLong.raw;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const auto silence = transcribe("en", readFile(fixtureModel().parent_path() / "silence.wav"));
  EXPECT_EQ(silence.body, R"({"ok": true, "text": "", "backend": "whisper"})");
}

// The hub's answers for one model, with the fixture's files.
void serveModel(FakeHub &hub, const std::string &name) {
  const std::string base = "/Systran/faster-whisper-" + name + "/resolve/main/";
  const auto file = [](const fs::path &path) { return readFile(path); };
  int tag = 0;
  for (const char *part : {"config.json", "vocabulary.json", "model.bin"}) {
    hub.route(base + part, {200,
                            {{"X-Repo-Commit", kRevision}, {"ETag", "\"e" + std::to_string(++tag) + "\""}},
                            file(fixtureModel() / part),
                            std::nullopt});
  }
}

TEST_F(DictationTest, PrepareModelDownloadsIntoTheHubLayoutOnceAndFailsCleanlyWithoutAHub) {
  FakeHub hub;
  serveModel(hub, "base.en");
  setHubEndpoint(hub.endpoint());
  EXPECT_EQ(helper_.runToEnd({"--prepare-model", "base.en"}), 0) << helper_.output();
  const fs::path root = helper_.folder() / "whisper-models";
  EXPECT_EQ(recognition::readySnapshot(root, "base.en"),
            recognition::modelFolder(root, "base.en") / "snapshots" / kRevision);
  EXPECT_NE(helper_.output().find("Whisper model base.en is ready: "), std::string::npos) << helper_.output();
  // The download shows it moving, file by file, up to the whole of model.bin.
  const auto modelBytes = std::to_string(fs::file_size(fixtureModel() / "model.bin"));
  EXPECT_NE(helper_.output().find("Downloading model.bin: " + modelBytes + " of " + modelBytes + " bytes (100%)"),
            std::string::npos)
      << helper_.output();

  // Ready already: nothing is asked of the hub.
  const auto asked = hub.requests().size();
  EXPECT_EQ(helper_.runToEnd({"--prepare-model=base.en"}), 0) << helper_.output();
  EXPECT_NE(helper_.output().find("Whisper model base.en is already prepared: "), std::string::npos);
  EXPECT_EQ(hub.requests().size(), asked);

  // No hub: a one-line error, a failing status and no model that could count as ready.
  setHubEndpoint(kNoHub);
  const int status = helper_.runToEnd({"--prepare-model", "base"});
  EXPECT_NE(status, 0);
  EXPECT_GT(status, 0);
  const std::string output = helper_.output();
  EXPECT_NE(output.find("ai_sayvo_server: cannot prepare Whisper model base: "), std::string::npos) << output;
  EXPECT_FALSE(recognition::readySnapshot(root, "base"));

  // The hub is named by its origin only: credentials and paths in the address stay out.
  setHubEndpoint("http://user:secret@127.0.0.1:9/private/path");
  EXPECT_NE(helper_.runToEnd({"--prepare-model", "base"}), 0);
  EXPECT_NE(helper_.output().find("(model hub http://127.0.0.1:9)"), std::string::npos) << helper_.output();
  EXPECT_EQ(helper_.output().find("secret"), std::string::npos) << helper_.output();
  EXPECT_EQ(helper_.output().find("private"), std::string::npos) << helper_.output();

  // Only the two models the helper uses can be prepared.
  EXPECT_EQ(helper_.runToEnd({"--prepare-model", "small"}), 2);
  EXPECT_NE(helper_.output().find("error: --prepare-model takes base or base.en, not 'small'"), std::string::npos)
      << helper_.output();
}

} // namespace
} // namespace tovik::helper
