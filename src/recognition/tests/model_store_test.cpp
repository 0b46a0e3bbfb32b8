#include "recognition/file_bytes.hpp"
#include "recognition/model_import.hpp"
#include "recognition/model_store.hpp"
#include "recognition/whisper_backend.hpp"

#include "fake_hub.hpp"
#include "fixtures.hpp"
#include "platform/http_get.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace tovik::recognition {
namespace {

namespace fs = std::filesystem;
using testing::FakeHub;

const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kRepo = "/Systran/faster-whisper-base/resolve/main/";

std::string fileText(const fs::path &p) {
  auto bytes = readWholeFile(p, std::uintmax_t{1} << 30U);
  EXPECT_TRUE(bytes.ok()) << p;
  return bytes ? bytes.value() : std::string();
}

// The hub's way: small files answered directly, large ones redirected to storage with
// the metadata on the redirect.
void serveModel(FakeHub &hub, const std::string &modelBin, const std::string &vocabulary) {
  hub.route(kRepo + "config.json", {200, {{"X-Repo-Commit", kCommit}, {"ETag", "\"c0ffee\""}}, "{}", std::nullopt});
  hub.route(kRepo + "vocabulary.txt",
            {302, {{"X-Repo-Commit", kCommit}, {"Location", "/api/resolve-cache/vocab"}}, "", std::nullopt});
  hub.route("/api/resolve-cache/vocab", {200, {{"ETag", "W/\"beef01\""}}, vocabulary, std::nullopt});
  hub.route(kRepo + "model.bin", {302,
                                  {{"X-Repo-Commit", kCommit},
                                   {"X-Linked-Etag", "\"aa11bb22\""},
                                   {"X-Linked-Size", std::to_string(modelBin.size())},
                                   {"Location", hub.endpoint() + "/storage/model?signed=1"}},
                                  "",
                                  std::nullopt});
  hub.route("/storage/model?signed=1", {200, {}, modelBin, std::nullopt});
}

TEST(ModelStore, DownloadsIntoTheHubCacheLayout) {
  auto root = platform::makeTemporaryDirectory("tovik-store-").value();
  FakeHub hub;
  const std::string modelBin(kReadyModelBytes + 1, 'm');
  serveModel(hub, modelBin, "a\nb\n");
  auto snapshot = downloadModel(root.path(), "base", hub.endpoint());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  const fs::path folder = root.path() / "models--Systran--faster-whisper-base";
  EXPECT_EQ(snapshot.value(), folder / "snapshots" / kCommit);
  EXPECT_EQ(fileText(folder / "refs" / "main"), kCommit);
  EXPECT_EQ(fileText(folder / "blobs" / "c0ffee"), "{}");
  EXPECT_EQ(fileText(folder / "blobs" / "beef01"), "a\nb\n");
  EXPECT_EQ(fs::file_size(folder / "blobs" / "aa11bb22"), modelBin.size());
  EXPECT_EQ(fileText(snapshot.value() / "vocabulary.txt"), "a\nb\n");
  EXPECT_EQ(fs::file_size(snapshot.value() / "model.bin"), modelBin.size());
  EXPECT_EQ(readySnapshot(root.path(), "base"), snapshot.value());
  // Nothing temporary is left, and missing optional files were asked for and skipped.
  for (const auto &entry : fs::directory_iterator(folder / "blobs")) {
    EXPECT_EQ(entry.path().filename().string().find("incomplete"), std::string::npos);
  }
  const auto asked = hub.requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(), kRepo + "tokenizer.json"), asked.end());
  EXPECT_EQ(asked.back(), "/storage/model?signed=1");

  // A ready model is used as it is: no request at all.
  FakeHub silent;
  auto again = prepareModel(root.path(), "base");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(silent.requests().empty());
}

TEST(ModelStore, RefusesDownloadsThatCannotMakeAReadyModel) {
  struct Case {
    const char *name;
    FakeHub::Reply model;
    std::string message;
  };
  const std::string big(kReadyModelBytes + 10, 'm');
  const Case cases[] = {
      {"cut short",
       {200, {{"X-Repo-Commit", kCommit}, {"ETag", "\"aa\""}}, big.substr(0, 1000), big.size()},
       // The transfer layer or the size check notices, whichever comes first.
       "cannot download model base: download"},
      {"server error",
       {500, {{"X-Repo-Commit", kCommit}}, "", std::nullopt},
       "cannot download model base: download of model.bin failed with http status 500"},
      {"exactly 10,000,000 bytes",
       {200, {{"X-Repo-Commit", kCommit}, {"ETag", "\"aa\""}}, std::string(kReadyModelBytes, 'm'), std::nullopt},
       "downloaded model base is not a usable model (model.bin too small)"},
      {"etag that is a path",
       {200, {{"X-Repo-Commit", kCommit}, {"ETag", "\"../../../evil\""}}, big, std::nullopt},
       "cannot download model base: download of model.bin came without a usable etag"},
      {"revision that is a path",
       {200, {{"X-Repo-Commit", "../x"}, {"ETag", "\"aa\""}}, big, std::nullopt},
       "cannot download model base: download of config.json came without a usable revision"},
      {"missing", {404, {}, "", std::nullopt}, "cannot download model base: the hub has no model.bin"},
  };
  for (const auto &c : cases) {
    auto root = platform::makeTemporaryDirectory("tovik-store-").value();
    FakeHub hub;
    serveModel(hub, big, "a\n");
    hub.route(kRepo + "model.bin", c.model);
    if (std::string(c.name) == "revision that is a path") {
      hub.route(kRepo + "config.json", {200, {{"X-Repo-Commit", "../x"}, {"ETag", "\"c0\""}}, "{}", std::nullopt});
    }
    auto result = downloadModel(root.path(), "base", hub.endpoint());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().message.rfind(c.message, 0), 0U) << c.name << ": " << result.error().message;
    EXPECT_FALSE(readySnapshot(root.path(), "base")) << c.name;
    EXPECT_FALSE(findReadyModel(root.path())) << c.name;
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(root.path(), ec)) {
      EXPECT_EQ(entry.path().filename().string().find("incomplete"), std::string::npos) << c.name;
    }
  }
}

// A download cut halfway keeps its bytes; the next attempt asks for the rest only, and a
// server that ignores the range (200) or a kept file longer than the whole (416) makes it
// start over. The result is the same file every time.
TEST(ModelStore, ResumesACutDownloadWithARangeRequest) {
  struct Case {
    const char *name;
    std::size_t kept;  // bytes the first, cut attempt delivers
    bool serverRanges; // whether the second attempt's server honours Range
    const char *range; // the Range header of the second attempt's model.bin request
  };
  std::string modelBin(kReadyModelBytes + 4096, '\0');
  for (std::size_t i = 0; i < modelBin.size(); ++i) {
    modelBin[i] = static_cast<char>((i * 7919U) >> 5U);
  }
  const std::string half = std::to_string(modelBin.size() / 2);
  const Case cases[] = {
      {"ranges honoured", modelBin.size() / 2, true, "bytes=5002048-"},
      {"ranges ignored", modelBin.size() / 2, false, "bytes=5002048-"},
  };
  ASSERT_EQ("bytes=" + half + "-", std::string(cases[0].range));
  for (const auto &c : cases) {
    auto root = platform::makeTemporaryDirectory("tovik-store-").value();
    const fs::path blobs = root.path() / "models--Systran--faster-whisper-base" / "blobs";
    FakeHub hub;
    serveModel(hub, modelBin, "a\n");
    hub.route("/storage/model?signed=1", {200, {}, modelBin.substr(0, c.kept), modelBin.size()});
    auto cut = downloadModel(root.path(), "base", hub.endpoint(), {}, true);
    ASSERT_FALSE(cut.ok()) << c.name;
    ASSERT_EQ(fs::file_size(blobs / "model.bin.partial"), c.kept) << c.name;

    hub.route("/storage/model?signed=1", {200, {}, modelBin, std::nullopt});
    if (c.serverRanges) {
      hub.acceptRanges("/storage/model?signed=1");
    }
    std::vector<std::uint64_t> seen;
    auto resumed = downloadModel(
        root.path(), "base", hub.endpoint(),
        [&](std::string_view file, std::uint64_t received, std::uint64_t total) {
          if (file == "model.bin") {
            seen.push_back(received);
            EXPECT_EQ(total, modelBin.size()) << c.name;
          }
        },
        true);
    ASSERT_TRUE(resumed.ok()) << c.name << ": " << resumed.error().message;
    EXPECT_EQ(fileText(resumed.value() / "model.bin"), modelBin) << c.name;
    EXPECT_FALSE(fs::exists(blobs / "model.bin.partial")) << c.name;
    const auto paths = hub.requests();
    const auto ranges = hub.ranges();
    ASSERT_EQ(paths.back(), "/storage/model?signed=1");
    EXPECT_EQ(ranges.back(), c.range) << c.name;
    ASSERT_FALSE(seen.empty()) << c.name;
    // Progress counts the whole file: a resumed one starts past the kept bytes.
    EXPECT_EQ(seen.front() > c.kept, c.serverRanges) << c.name;
    EXPECT_EQ(seen.back(), modelBin.size()) << c.name;
  }
}

// A kept file already as long as the whole one: the server answers 416 and the file is
// fetched anew. A file that arrives whole but differs from the digest the hub names it
// by is thrown away, so the next attempt cannot resume from bad bytes.
TEST(ModelStore, StartsOverWhenTheKeptFileCannotBeResumed) {
  const std::string modelBin(kReadyModelBytes + 10, 'm');
  auto root = platform::makeTemporaryDirectory("tovik-store-").value();
  const fs::path blobs = root.path() / "models--Systran--faster-whisper-base" / "blobs";
  fs::create_directories(blobs);
  std::ofstream(blobs / "model.bin.partial", std::ios::binary) << std::string(modelBin.size(), 'x');
  FakeHub hub;
  serveModel(hub, modelBin, "a\n");
  hub.acceptRanges("/storage/model?signed=1");
  auto fetched = downloadModel(root.path(), "base", hub.endpoint(), {}, true);
  ASSERT_TRUE(fetched.ok()) << fetched.error().message;
  EXPECT_EQ(fileText(fetched.value() / "model.bin"), modelBin);

  auto other = platform::makeTemporaryDirectory("tovik-store-").value();
  const std::string digestOfOther = "0000000000000000000000000000000000000000000000000000000000000000";
  hub.route(kRepo + "model.bin", {302,
                                  {{"X-Repo-Commit", kCommit},
                                   {"X-Linked-Etag", "\"" + digestOfOther + "\""},
                                   {"X-Linked-Size", std::to_string(modelBin.size())},
                                   {"Location", hub.endpoint() + "/storage/model?signed=1"}},
                                  "",
                                  std::nullopt});
  auto wrong = downloadModel(other.path(), "base", hub.endpoint(), {}, true);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message,
            "cannot download model base: download of model.bin does not match the digest the hub published");
  EXPECT_FALSE(fs::exists(other.path() / "models--Systran--faster-whisper-base" / "blobs" / "model.bin.partial"));
}

TEST(ModelStore, ResolvesRedirectLocations) {
  const std::pair<const char *, const char *> cases[] = {
      {"https://cdn.example/x", "https://cdn.example/x"},
      {"//cdn.example/x", "https://cdn.example/x"},
      {"/api/resolve-cache/y", "https://hub.example:8443/api/resolve-cache/y"},
      {"z?a=1", "https://hub.example:8443/org/repo/resolve/z?a=1"},
  };
  for (const auto &[location, expected] : cases) {
    EXPECT_EQ(platform::resolveLocation("https://hub.example:8443/org/repo/resolve/main?x=/q", location), expected);
  }
}

// A model dropped into the offline folder is checked, then copied into the cache layout
// and loads; a folder that cannot be a model is refused with what is wrong.
TEST(ModelStore, TakesAModelFromTheOfflineFolderAfterCheckingIt) {
  const fs::path tiny = testing::fixturePath("tiny32");
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> spoil;
    std::string message; // empty: taken
  };
  const Case cases[] = {
      {"whole", [](const fs::path &) {}, ""},
      {"model.bin cut short", [](const fs::path &f) { fs::resize_file(f / "model.bin", kReadyModelBytes); },
       "holds a model.bin of 10000000 bytes, too small for a model"},
      {"config that is not JSON", [](const fs::path &f) { std::ofstream(f / "config.json") << "{not json"; },
       ": config.json"},
      {"no vocabulary", [](const fs::path &f) { fs::remove(f / "vocabulary.json"); }, ": vocabulary"},
  };
  for (const auto &c : cases) {
    auto root = platform::makeTemporaryDirectory("tovik-offline-").value();
    const fs::path offline = offlineModelFolder(root.path(), "base");
    EXPECT_EQ(offline, root.path() / "offline" / "base");
    fs::create_directories(offline);
    for (const char *file : {"model.bin", "config.json", "vocabulary.json"}) {
      fs::copy_file(tiny / file, offline / file);
    }
    c.spoil(offline);
    auto imported = importOfflineModel(root.path(), "base");
    if (c.message.empty()) {
      ASSERT_TRUE(imported.ok()) << imported.error().message;
      EXPECT_EQ(readySnapshot(root.path(), "base"), imported.value());
      EXPECT_EQ(fileText(root.path() / "models--Systran--faster-whisper-base" / "refs" / "main"), "offline");
      EXPECT_TRUE(loadWhisperModel(imported.value(), "int8").ok());
    } else {
      ASSERT_FALSE(imported.ok()) << c.name;
      EXPECT_EQ(imported.error().message.rfind("the model folder " + offline.string(), 0), 0U)
          << imported.error().message;
      EXPECT_NE(imported.error().message.find(c.message), std::string::npos) << imported.error().message;
      EXPECT_FALSE(readySnapshot(root.path(), "base")) << c.name;
    }
  }
}

TEST(WhisperBackend, DownloadsLoadsAndTranscribes) {
  auto root = platform::makeTemporaryDirectory("tovik-backend-").value();
  FakeHub hub;
  const fs::path tiny = testing::fixturePath("tiny32");
  serveModel(hub, fileText(tiny / "model.bin"), "");
  hub.route(kRepo + "vocabulary.txt", {404, {}, "", std::nullopt});
  hub.route(
      kRepo + "vocabulary.json",
      {200, {{"X-Repo-Commit", kCommit}, {"ETag", "\"40ca\""}}, fileText(tiny / "vocabulary.json"), std::nullopt});
  hub.route(kRepo + "config.json",
            {200, {{"X-Repo-Commit", kCommit}, {"ETag", "\"c0ffee\""}}, fileText(tiny / "config.json"), std::nullopt});
  auto backend = makeWhisperBackend(hub.endpoint());
  EXPECT_TRUE(backend->available());
  auto bad = backend->createModel("base", "cpu", "int4", root.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "unsupported compute type \"int4\" (int8, float16 or float32)");
  auto created = backend->createModel("base", "cpu", "int8", root.path());
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_TRUE(readySnapshot(root.path(), "base"));
  // Transcribing with the full defaults would decode 224 tokens six times over on random
  // weights; a short limit shows the same path.
  TranscribeOptions quick;
  quick.maxNewTokens = 4;
  quick.temperatures = {0.0f};
  auto model = loadWhisperModel(readySnapshot(root.path(), "base").value(), "int8", quick);
  ASSERT_TRUE(model.ok()) << model.error().message;
  auto texts = model.value()->transcribe(testing::fixturePath("speech.wav"), std::string("de"));
  ASSERT_TRUE(texts.ok()) << texts.error().message;
  auto undecodable = model.value()->transcribe(testing::fixturePath("manifest.json"), std::nullopt);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_EQ(undecodable.error().message, "not a wav file");

  // 200 frames said to be at 1 Hz would be 3.2 million samples at 16 kHz: refused unread.
  std::string slow = fileText(testing::fixturePath("speech.wav")).substr(0, 44) + std::string(200, '\0');
  slow.replace(24, 4, std::string("\x01\0\0\0", 4));
  ASSERT_EQ(slow.substr(36, 4), "data");
  slow.replace(40, 4, std::string("\xC8\0\0\0", 4));
  const fs::path slowFile = root.path() / "one-hertz.wav";
  std::ofstream(slowFile, std::ios::binary) << slow;
  auto refused = model.value()->transcribe(slowFile, std::string("de"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "audio sample rate of 1 Hz is outside 8000-192000 Hz");
}

} // namespace
} // namespace tovik::recognition

namespace tovik::recognition {
namespace {

TEST(WhisperBackend, OneModelServesSeveralTranscriptionsAtOnce) {
  TranscribeOptions quick;
  quick.maxNewTokens = 4;
  quick.temperatures = {0.0f};
  quick.beamSize = 2;
  auto model = loadWhisperModel(testing::fixturePath("tiny"), "int8", quick);
  ASSERT_TRUE(model.ok()) << model.error().message;
  const auto wav = testing::fixturePath("speech.wav");
  auto alone = model.value()->transcribe(wav, std::string("de"));
  ASSERT_TRUE(alone.ok()) << alone.error().message;
  std::vector<Result<std::vector<std::string>>> results(3, Error{"not run"});
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = model.value()->transcribe(wav, std::string("de")); });
  }
  for (auto &t : threads) {
    t.join();
  }
  for (const auto &r : results) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value(), alone.value());
  }
}

} // namespace
} // namespace tovik::recognition
