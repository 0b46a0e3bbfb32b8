#include "common/build_info.hpp"
#include "https_test_server.hpp"
#include "platform/sha256.hpp"
#include "platform/temp_dir.hpp"
#include "tray/message_box.hpp"
#include "tray/update_address.hpp"
#include "tray/update_signature.hpp"
#include "tray/updater.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace tovik::tray {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::TestResponse;

std::string readAll(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path &file, const std::string &content) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// What this build calls itself on the wire and in the question that offers an update.
std::string userAgent() {
  return "Tovik-AI-Sayvo/" + std::string(kVersionText) + " Linux";
}

std::string updateQuestion(const std::string &offered) {
  return "Tovik AI Sayvo " + offered + " is available; you have " + std::string(kVersionText) +
         ".\r\n\r\nDownload and install it now?";
}

std::string sha256Hex(const std::string &bytes) {
  platform::Sha256 digest;
  digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return platform::toLowerHex(digest.finish());
}

std::string upper(std::string text) {
  for (char &c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    }
  }
  return text;
}

std::string zipBytes(const std::vector<launcher::testing::ZipTestEntry> &entries) {
  const auto bytes = launcher::testing::buildZip(entries);
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

struct Box {
  std::string text;
  platform::MessageBoxStyle style;
};

// What the download windows showed, and the Cancel of the newest one.
struct DownloadWindows {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;
  std::function<void()> cancel;
  int opened = 0;
  int closed = 0;
};

class RecordingDownloadWindow final : public DownloadWindow {
public:
  explicit RecordingDownloadWindow(DownloadWindows &record) : record_(record) {}
  RecordingDownloadWindow(const RecordingDownloadWindow &) = delete;
  RecordingDownloadWindow &operator=(const RecordingDownloadWindow &) = delete;
  ~RecordingDownloadWindow() override {
    std::lock_guard lock(record_.mutex);
    ++record_.closed;
    record_.changed.notify_all();
  }
  void show(const std::string &text, double /*fraction*/) override {
    std::lock_guard lock(record_.mutex);
    record_.texts.push_back(text);
    record_.changed.notify_all();
  }

private:
  DownloadWindows &record_;
};

// A gate the test server's thread waits at until the test opens it.
class Gate {
public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::string base64(const std::vector<unsigned char> &bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// A maker's signing key made when the test runs, as tools/update-signing/sign-update.py makes
// one: ECDSA P-256; signatures over SHA-256, DER, in base64.
class SigningKey {
public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
  SigningKey(const SigningKey &) = delete;
  SigningKey &operator=(const SigningKey &) = delete;
  ~SigningKey() { EVP_PKEY_free(key_); }

  [[nodiscard]] std::string publicBase64() const {
    const int size = i2d_PUBKEY(key_, nullptr);
    std::vector<unsigned char> der(static_cast<std::size_t>(size));
    unsigned char *cursor = der.data();
    i2d_PUBKEY(key_, &cursor);
    return base64(der);
  }

  [[nodiscard]] std::string sign(const std::string &message) const {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    std::size_t size = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_);
    EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char *>(message.data()), message.size());
    std::vector<unsigned char> der(size);
    EVP_DigestSign(context, der.data(), &size, reinterpret_cast<const unsigned char *>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    der.resize(size);
    return base64(der);
  }

private:
  EVP_PKEY *key_;
};

// An installed product's folder, a temporary folder and the local update server; the
// updater's boxes are recorded and answered from `answers` (No when it runs out).
class UpdaterTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-updater-test-");
    ASSERT_TRUE(made.ok());
    root_ = std::move(made).value();
    base_ = root_.path() / "install";
    temporary_ = root_.path() / "tmp";
    fs::create_directories(base_);
    fs::create_directories(temporary_);
    server_ = std::make_unique<HttpsTestServer>(root_.path());
    write(base_ / "update-url.txt", "  " + server_->url("/update.json") + "\r\n");
    log_ = std::make_unique<ControllerLog>(TrayPaths{base_}.controllerLog());
    settings_ = defaultUpdaterSettings();
    settings_.temporaryFolder = temporary_;
    settings_.extraTrustedCertificates = server_->certificateFile();
    settings_.autoCheckDelay = 200ms;
    settings_.updatePublicKey = maker_.publicBase64();
  }

  Updater &updater() {
    if (!updater_) {
      // The UI thread's tasks run where they are posted, one at a time, as on the real loop.
      updater_ =
          std::make_unique<Updater>(TrayPaths{base_}, *log_, settings_,
                                    Updater::Hooks{[this](std::function<void()> task) {
                                                     std::lock_guard lock(uiMutex_);
                                                     task();
                                                   },
                                                   [this](const std::string &text, platform::MessageBoxStyle style) {
                                                     std::lock_guard lock(boxesMutex_);
                                                     boxes_.push_back({text, style});
                                                     if (answers_.empty()) {
                                                       return platform::MessageAnswer::no;
                                                     }
                                                     const auto answer = answers_.front();
                                                     answers_.erase(answers_.begin());
                                                     return answer;
                                                   },
                                                   [this](const std::string &text, std::function<void()> cancel) {
                                                     std::lock_guard lock(windows_.mutex);
                                                     windows_.texts.push_back(text);
                                                     windows_.cancel = std::move(cancel);
                                                     ++windows_.opened;
                                                     return std::make_unique<RecordingDownloadWindow>(windows_);
                                                   }});
    }
    return *updater_;
  }

  // The manifest and its signature by the maker's key, as a release is uploaded.
  void serveManifest(const std::string &body, const std::string &path = "/update.json") {
    server_->serve(path, TestResponse{200, "OK", {}, body});
    server_->serve(path + ".sig", TestResponse{200, "OK", {}, maker_.sign(body) + "\n"});
  }

  // A manifest offering build 3400 whose Linux archive is served at /archive.zip.
  std::string offer(const std::string &archiveUrl, const std::string &digest) {
    return R"({"schema":1,"enabled":true,"version":"3.4.0","build":3400,"linux":{"url":")" + archiveUrl +
           R"(","sha256":")" + digest + R"("}})";
  }

  // An installer that records the folder it was started in.
  std::string installerScript() const {
    return "#!/bin/sh\npwd > '" + (root_.path() / "installer-started.txt").string() + "'\n";
  }
  [[nodiscard]] bool installerStarted(std::chrono::milliseconds wait = 5000ms) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(root_.path() / "installer-started.txt") &&
          !readAll(root_.path() / "installer-started.txt").empty()) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // What the updater left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(temporary_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string log() const { return readAll(TrayPaths{base_}.controllerLog()); }

  std::vector<Box> boxes() {
    std::lock_guard lock(boxesMutex_);
    return boxes_;
  }

  SigningKey maker_;
  platform::TemporaryDirectory root_;
  fs::path base_;
  fs::path temporary_;
  std::unique_ptr<HttpsTestServer> server_;
  std::unique_ptr<ControllerLog> log_;
  UpdaterSettings settings_;
  std::unique_ptr<Updater> updater_;
  std::recursive_mutex uiMutex_;
  DownloadWindows windows_;
  std::mutex boxesMutex_;
  std::vector<Box> boxes_;
  std::vector<platform::MessageAnswer> answers_;
};

TEST(UpdateAddress, FileTrimmedElseFallbackAndCacheBusting) {
  auto folder = platform::makeTemporaryDirectory("tovik-update-address-");
  ASSERT_TRUE(folder.ok());
  const auto file = folder.value().path() / "update-url.txt";
  EXPECT_EQ(updateUrl(file), "") << "no placeholder stands in for a missing address";
  write(file, " \r\n\t\n");
  EXPECT_EQ(updateUrl(file), "");
  write(file, "\r\n https://updates.example/u.json \r\n");
  EXPECT_EQ(updateUrl(file), "https://updates.example/u.json");

  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://h.example/u.json", "https://h.example/u.json?t=1700000000"},
      {"https://h.example/u.json?x=2&t=1", "https://h.example/u.json?t=1700000000&x=2"},
      {"https://h.example/u.json?t=1&t=5&b=2&a=1", "https://h.example/u.json?a=1&b=2&t=1700000000"},
      {"https://h.example/u.json?q=a+b%2Fc#top", "https://h.example/u.json?q=a+b%2Fc&t=1700000000#top"},
      {"not an address", "not an address"},
      {"https://h.example/u.json?x=%zz", "https://h.example/u.json?x=%zz"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(cacheBustedUrl(c.url, 1700000000), c.expected) << c.url;
  }
  EXPECT_EQ(signatureUrl("https://h.example/u.json"), "https://h.example/u.json.sig");
  EXPECT_EQ(signatureUrl("https://h.example/u.json?t=1#x"), "https://h.example/u.json.sig?t=1#x");
}

// The manifest rules, each through a real request to the local server.
TEST_F(UpdaterTest, ManifestDecodingRules) {
  struct Case {
    std::string name;
    std::string body;
    std::string error; // empty: usable
    bool offers = false;
    std::string label = "";
  };
  const std::string offering = R"({"schema":1,"version":"3.4.0","build":3400,"windows":{"url":"https://x/a.zip"}})";
  const std::string running = R"({"schema":1,"version":")" + std::string(kVersionText) + R"(","build":)" +
                              std::to_string(kTrayBuildNumber) + "}";
  const std::vector<Case> cases = {
      {"newer build", offering, "", true, "3.4.0"},
      {"byte-order mark", "\xEF\xBB\xBF" + offering, "", true, "3.4.0"},
      {"schema 0 by default, names in any case, unknown members ignored",
       R"({"BUILD":3401,"Version":"  ","Channel":"beta","extra":[1,2]})", "", true, "build 3401"},
      {"enabled false", R"({"schema":1,"enabled":false,"version":"3.4.0","build":3400})", "", false, "3.4.0"},
      {"null keeps the default", R"({"enabled":null,"build":3400})", "", true, "build 3400"},
      {"build equal to the running one", running, "", false, ""},
      {"version only", R"({"schema":1,"version":"3.4.0"})", "", false, "3.4.0"},
      {"schema 2", R"({"schema":2,"version":"3.4.0","build":3400})", "unsupported update manifest schema: 2"},
      {"negative build", R"({"build":-1,"version":"3.4.0"})", "invalid update build number"},
      {"neither version nor build", R"({"schema":1,"version":"  "})",
       "update manifest is missing version/build fields"},
      {"not json", "<html>maintenance</html>", "invalid update manifest: "},
      {"fractional build", R"({"build":3400.0})", "invalid update manifest: member \"build\" is not an integer"},
      {"exponent build", R"({"build":3.4e3})", "invalid update manifest: member \"build\" is not an integer"},
      {"quoted build", R"({"build":"3400"})", "invalid update manifest: member \"build\" is not an integer"},
      {"array document", "[1]", "invalid update manifest: the manifest is not a json object"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serveManifest(c.body);
    auto manifest = updater().fetchManifest();
    if (!c.error.empty()) {
      ASSERT_FALSE(manifest.ok());
      EXPECT_EQ(manifest.error().message.substr(0, c.error.size()), c.error) << manifest.error().message;
      continue;
    }
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    EXPECT_EQ(offersUpdate(manifest.value()), c.offers);
    if (!c.label.empty()) {
      EXPECT_EQ(updateLabel(manifest.value()), c.label);
    }
  }
  const std::string text = log();
  EXPECT_NE(text.find("Invalid update manifest body: \"<html>maintenance</html>\""), std::string::npos) << text;
  EXPECT_NE(
      text.find("Update manifest missing version/build fields: \"{\\\"schema\\\":1,\\\"version\\\":\\\"  \\\"}\""),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Update manifest received: schema=1 enabled=true version=3.4.0 build=3400"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());

  // Cache-busted, with the two headers, the platform named; then its signature, the same way.
  const auto requests = server_->requests();
  ASSERT_GE(requests.size(), 2U);
  const auto &manifestRequest = requests[requests.size() - 2];
  EXPECT_TRUE(std::regex_match(manifestRequest.target, std::regex(R"(/update\.json\?t=\d{10})")))
      << manifestRequest.target;
  EXPECT_EQ(manifestRequest.headers.at("user-agent"), userAgent());
  EXPECT_EQ(manifestRequest.headers.at("accept"), "application/json");
  EXPECT_EQ(requests.back().target, "/update.json.sig" + manifestRequest.target.substr(12));
  EXPECT_EQ(requests.back().headers.at("user-agent"), userAgent());
}

TEST_F(UpdaterTest, ManifestTransportFailures) {
  server_->serve("/update.json", TestResponse{404, "Not Found", {}, "gone"});
  auto missing = updater().fetchManifest();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "update server returned 404 Not Found");

  serveManifest(std::string(settings_.manifestMaxBytes + 1, ' '));
  auto huge = updater().fetchManifest();
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "could not read update manifest: response is larger than 1048576 bytes");

  write(base_ / "update-url.txt", "http://127.0.0.1:1/update.json");
  auto plain = updater().fetchManifest();
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message.substr(0, 31), "refused a non-https address: ht");

  write(base_ / "update-url.txt", server_->url("/moved.json"));
  server_->serve("/moved.json", TestResponse{302, "Found", {{"Location", "http://127.0.0.1:1/update.json"}}, ""});
  auto downgraded = updater().fetchManifest();
  ASSERT_FALSE(downgraded.ok());
  EXPECT_EQ(downgraded.error().message, "refused a redirect to a non-https address: http://127.0.0.1:1/update.json");

  server_->serve("/moved.json", TestResponse{301, "Moved Permanently", {{"Location", "/update.json?from=moved"}}, ""});
  serveManifest(R"({"build":3400})");
  // The signature sits beside the address the tray was given.
  server_->serve("/moved.json.sig", TestResponse{200, "OK", {}, maker_.sign(R"({"build":3400})")});
  EXPECT_TRUE(updater().fetchManifest().ok()) << "an https redirect is followed";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterTest, CertificateNotTrustedWithoutTheTestAuthority) {
  settings_.extraTrustedCertificates.clear();
  serveManifest(R"({"build":3400})");
  auto manifest = updater().fetchManifest();
  ASSERT_FALSE(manifest.ok());
  EXPECT_NE(manifest.error().message.find("certificate"), std::string::npos) << manifest.error().message;
}

TEST_F(UpdaterTest, DownloadVerifiesExtractsAndStartsTheInstaller) {
  struct Case {
    std::string name;
    std::vector<launcher::testing::ZipTestEntry> entries;
    bool upperCaseDigest = false;
  };
  const std::vector<Case> cases = {
      {"at the top", {launcher::testing::fileEntry("Install Tovik AI Sayvo", installerScript(), 0755, true)}},
      {"in a sub-folder, after other entries, letter case ignored",
       {launcher::testing::fileEntry("README.txt", "read me"),
        launcher::testing::directoryEntry("tovik-3.4.0/install tovik ai sayvo/"),
        launcher::testing::fileEntry("tovik-3.4.0/bin/INSTALL TOVIK AI SAYVO", installerScript(), 0755),
        launcher::testing::fileEntry("tovik-3.4.0/Install Tovik AI Sayvo", "#!/bin/sh\nexit 3\n", 0755)}},
      {"upper-case digest", {launcher::testing::fileEntry("Install Tovik AI Sayvo", installerScript(), 0644)}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_.path() / "installer-started.txt");
    const std::string archive = zipBytes(c.entries);
    server_->serve("/archive.zip", TestResponse{200, "OK", {}, archive});
    const std::string digest = c.upperCaseDigest ? upper(sha256Hex(archive)) : sha256Hex(archive);
    serveManifest(offer(server_->url("/archive.zip"), " " + digest + " "));
    auto manifest = updater().fetchManifest();
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    Status downloaded = updater().downloadUpdate(manifest.value());
    ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
    ASSERT_TRUE(installerStarted());
    const fs::path folder = readAll(root_.path() / "installer-started.txt")
                                .substr(0, readAll(root_.path() / "installer-started.txt").size() - 1);
    EXPECT_EQ(folder.parent_path(), temporary_);
    EXPECT_EQ(folder.filename().string().substr(0, 21), "tovik-update-extract-");
    std::vector<std::string> inside;
    for (const auto &entry : fs::directory_iterator(folder)) {
      inside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(inside, std::vector<std::string>{"Install Tovik AI Sayvo"}) << "no folders recreated";
    EXPECT_EQ(leftovers(), std::vector<std::string>{folder.filename().string()}) << "the archive is deleted";
    EXPECT_NE(log().find("Verified update; launching installer " + (folder / "Install Tovik AI Sayvo").string()),
              std::string::npos);
    EXPECT_EQ(server_->requests().back().headers.at("user-agent"), userAgent());
    EXPECT_EQ(server_->requests().back().target, "/archive.zip") << "no cache-busting parameter";
    fs::remove_all(folder);
  }
}

// Every way a download can fail: a clear error, nothing started, nothing left behind.
TEST_F(UpdaterTest, DownloadFailuresLeaveNothingAndStartNothing) {
  settings_.archiveMaxBytes = 64 * 1024;
  const std::string good = zipBytes({launcher::testing::fileEntry("Install Tovik AI Sayvo", installerScript(), 0755)});
  const std::string noInstaller = zipBytes({launcher::testing::fileEntry("setup.sh", installerScript(), 0755)});
  const std::string oversized = zipBytes(
      {launcher::testing::fileEntry("Install Tovik AI Sayvo", installerScript() + std::string(256 * 1024, '#'), 0755)});
  const std::string notZip = "this is not a zip archive";
  server_->serve("/good.zip", TestResponse{200, "OK", {}, good});
  server_->serve("/no-installer.zip", TestResponse{200, "OK", {}, noInstaller});
  server_->serve("/oversized.zip", TestResponse{200, "OK", {}, oversized});
  server_->serve("/not-zip.zip", TestResponse{200, "OK", {}, notZip});
  server_->serve("/to-http.zip",
                 TestResponse{307, "Temporary Redirect", {{"Location", "http://127.0.0.1:1/good.zip"}}, ""});
  server_->serve("/missing.zip", TestResponse{404, "Not Found", {}, ""});

  struct Case {
    std::string name;
    std::string url;
    std::string digest;
    std::string error;
    bool requested = true;
  };
  const std::vector<Case> cases = {
      {"no address", "", sha256Hex(good), "Linux update URL is missing", false},
      {"empty digest", server_->url("/good.zip"), "", "Linux update SHA-256 is invalid", false},
      {"63 digits", server_->url("/good.zip"), sha256Hex(good).substr(1), "Linux update SHA-256 is invalid", false},
      {"65 digits", server_->url("/good.zip"), sha256Hex(good) + "0", "Linux update SHA-256 is invalid", false},
      {"digest mismatch", server_->url("/good.zip"), sha256Hex(good + "x"),
       "downloaded update failed integrity verification (got " + sha256Hex(good) + ")"},
      {"http address", "http://127.0.0.1:1/good.zip", sha256Hex(good),
       "refused a non-https address: http://127.0.0.1:1/good.zip", false},
      {"redirect to http", server_->url("/to-http.zip"), sha256Hex(good),
       "refused a redirect to a non-https address: http://127.0.0.1:1/good.zip"},
      {"oversized", server_->url("/oversized.zip"), sha256Hex(oversized),
       "update archive is larger than 65536 bytes; the download was stopped"},
      {"not found", server_->url("/missing.zip"), sha256Hex(good), "update download failed: 404 Not Found"},
      {"no installer inside", server_->url("/no-installer.zip"), sha256Hex(noInstaller),
       "update archive did not contain the Tovik installer"},
      {"not a zip", server_->url("/not-zip.zip"), sha256Hex(notZip), "update archive is not a readable zip archive"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_->requests().size();
    UpdateManifest manifest;
    manifest.build = 3400;
    manifest.linux = {c.url, c.digest};
    Status downloaded = updater().downloadUpdate(manifest);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error().message.substr(0, c.error.size()), c.error) << downloaded.error().message;
    EXPECT_EQ(server_->requests().size() > before, c.requested);
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_FALSE(installerStarted(500ms));
}

TEST_F(UpdaterTest, InteractiveCheckBoxes) {
  struct Case {
    std::string name;
    std::string body;
    bool userInitiated;
    std::vector<std::string> texts;
    std::vector<platform::MessageBoxStyle> styles;
  };
  const std::vector<Case> cases = {
      {"schema 2",
       R"({"schema":2,"build":3400})",
       true,
       {"Update check failed:\r\n\r\nunsupported update manifest schema: 2"},
       {kBoxError}},
      {"schema 2, answering an automatic discovery",
       R"({"schema":2,"build":3400})",
       false,
       {"Update check failed:\r\n\r\nunsupported update manifest schema: 2"},
       {kBoxError}},
      {"disabled, from the menu",
       R"({"enabled":false,"build":3400})",
       true,
       {"Tovik AI Sayvo is up to date."},
       {kBoxInformation}},
      {"disabled, automatic", R"({"enabled":false,"build":3400})", false, {}, {}},
      {"newer, declined",
       R"({"version":" 3.4.0 ","build":3400})",
       true,
       {updateQuestion("3.4.0")},
       {kBoxYesNoInformation}},
      {"newer without a version", R"({"build":3400})", false, {updateQuestion("build 3400")}, {kBoxYesNoInformation}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serveManifest(c.body);
    boxes_.clear();
    updater().checkUpdates(c.userInitiated);
    updater().waitIdle();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), c.texts.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].text, c.texts[i]);
      EXPECT_EQ(shown[i].style, c.styles[i]);
    }
  }
  EXPECT_NE(log().find("Update declined by user"), std::string::npos);
  EXPECT_NE(log().find("Update check failed: unsupported update manifest schema: 2"), std::string::npos);
}

// The download's window is open while it runs and closed before any box.
TEST_F(UpdaterTest, YesDownloadsAndStartsOrReportsTheFailure) {
  const std::string archive =
      zipBytes({launcher::testing::fileEntry("pkg/Install Tovik AI Sayvo", installerScript(), 0755)});
  server_->serve("/archive.zip", TestResponse{200, "OK", {}, archive});
  serveManifest(offer(server_->url("/archive.zip"), sha256Hex(archive + "tampered")));
  answers_ = {platform::MessageAnswer::yes};
  updater().checkUpdates(true);
  updater().waitIdle();
  auto shown = boxes();
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[1].text, "Update download failed:\r\n\r\ndownloaded update failed integrity verification (got " +
                               sha256Hex(archive) + ")");
  EXPECT_EQ(shown[1].style, kBoxError);
  EXPECT_NE(log().find("Update download failed: downloaded update failed integrity verification"), std::string::npos);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(installerStarted(300ms));
  {
    std::lock_guard lock(windows_.mutex);
    EXPECT_EQ(windows_.opened, 1) << "the download shows its window";
    EXPECT_EQ(windows_.closed, 1) << "and closes it before the failure's box";
  }

  serveManifest(offer(server_->url("/archive.zip"), sha256Hex(archive)));
  answers_ = {platform::MessageAnswer::yes};
  updater().checkUpdates(true);
  updater().waitIdle();
  EXPECT_EQ(boxes().size(), 3U) << "the question only: success shows nothing more";
  EXPECT_TRUE(installerStarted());
}

// Only a manifest signed with the build's key is believed; every other one is refused before
// it is even decoded, so nothing it names is downloaded.
TEST_F(UpdaterTest, ManifestSignatureCases) {
  const SigningKey stranger;
  const std::string offered = offer(server_->url("/archive.zip"), std::string(64, 'a'));
  const std::string other = R"({"schema":1,"version":"9.9.9","build":9900})";
  std::string changed = offered;
  changed[changed.find("3400")] = '4';
  std::string flipped = maker_.sign(offered);
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  struct Case {
    std::string name;
    std::optional<std::string> signature; // none: the server has no update.json.sig
    std::string body;
    std::string error; // empty: accepted
  };
  const std::string refused(kSignatureRefused);
  const std::vector<Case> cases = {
      {"valid", maker_.sign(offered), offered, ""},
      {"valid, with line ends around it", "\r\n" + maker_.sign(offered) + "\r\n", offered, ""},
      {"no signature", std::nullopt, offered, refused + ": the server has no signature for it (404 Not Found)"},
      {"empty signature", "", offered, refused + ": the signature file is not base64 text"},
      {"signed with another key", stranger.sign(offered), offered, refused + ": the signature does not match"},
      {"a changed byte in the manifest", maker_.sign(offered), changed, refused + ": the signature does not match"},
      {"a changed byte in the signature", flipped, offered, refused + ": the signature does not match"},
      {"signature over another manifest", maker_.sign(other), offered, refused + ": the signature does not match"},
      {"not base64", "not a signature!", offered, refused + ": the signature file is not base64 text"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    server_->serve("/update.json", TestResponse{200, "OK", {}, c.body});
    server_->serve("/update.json.sig", c.signature ? TestResponse{200, "OK", {}, *c.signature}
                                                   : TestResponse{404, "Not Found", {}, "no such file"});
    auto manifest = updater().fetchManifest();
    if (c.error.empty()) {
      ASSERT_TRUE(manifest.ok()) << manifest.error().message;
      EXPECT_EQ(manifest->build, 3400);
    } else {
      ASSERT_FALSE(manifest.ok());
      EXPECT_EQ(manifest.error().message, c.error);
    }
  }
  EXPECT_NE(log().find("Update manifest refused: " + refused), std::string::npos) << log();
  EXPECT_TRUE(leftovers().empty());
  const auto requests = server_->requests();
  EXPECT_TRUE(std::regex_match(requests.back().target, std::regex(R"(/update\.json\.sig\?t=\d{10})")))
      << requests.back().target;
  EXPECT_EQ(server_->count("/archive.zip"), 0);

  // The box of a refused offer says what happened; nothing is asked, nothing downloaded.
  server_->serve("/update.json", TestResponse{200, "OK", {}, changed});
  server_->serve("/update.json.sig", TestResponse{200, "OK", {}, maker_.sign(offered)});
  updater().checkUpdates(false);
  updater().waitIdle();
  ASSERT_EQ(boxes().size(), 1U);
  EXPECT_EQ(boxes()[0].text, "The update offer was refused: it is not signed with this build's update key, so "
                             "nothing was downloaded.\r\n\r\n" +
                                 refused + ": the signature does not match");
  EXPECT_EQ(boxes()[0].style, kBoxError);
}

// A build without an update address or key says so and asks nobody anything.
TEST_F(UpdaterTest, UpdatesNotSetUp) {
  serveManifest(R"({"schema":1,"version":"3.4.0","build":3400})");
  struct Case {
    std::string name;
    std::optional<std::string> address; // none: no update-url.txt
    std::string key;
  };
  const std::vector<Case> cases = {
      {"no address file", std::nullopt, maker_.publicBase64()},
      {"a blank address", " \r\n", maker_.publicBase64()},
      {"no update key", server_->url("/update.json"), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(base_ / "update-url.txt");
    if (c.address) {
      write(base_ / "update-url.txt", *c.address);
    }
    settings_.updatePublicKey = c.key;
    updater_.reset();
    boxes_.clear();
    EXPECT_FALSE(updater().updatesSetUp());
    updater().checkUpdates(true);
    updater().waitIdle();
    ASSERT_EQ(boxes().size(), 1U);
    EXPECT_EQ(boxes()[0].text, "Updates are not set up for this build.");
    EXPECT_EQ(boxes()[0].style, kBoxInformation);
    updater().checkUpdates(false);
    updater().maybeAutoUpdate();
    updater().waitIdle();
    EXPECT_EQ(boxes().size(), 1U) << "an automatic check shows nothing";
  }
  EXPECT_EQ(server_->count("/update.json"), 0);
  EXPECT_NE(log().find("Automatic update check skipped: updates are not set up for this build"), std::string::npos);
}

TEST_F(UpdaterTest, AutomaticCheckOnlyWhenTheStampIsOld) {
  const fs::path stamp = TrayPaths{base_}.updateStamp();
  const auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(updater().shouldAutoCheck(now)) << "no stamp";
  write(stamp, "x");
  struct Case {
    std::chrono::hours age;
    bool due;
  };
  for (const Case c : {Case{23h, false}, Case{25h, true}, Case{-1h, false}, Case{24h, true}}) {
    fs::last_write_time(stamp, std::chrono::file_clock::from_sys(now - c.age));
    EXPECT_EQ(updater().shouldAutoCheck(now), c.due) << c.age.count() << " h";
  }

  serveManifest(R"({"schema":1,"version":"3.4.0","build":3400})");
  // 23 hours: no request at all.
  fs::last_write_time(stamp, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - 23h));
  updater().maybeAutoUpdate();
  updater().waitIdle();
  EXPECT_EQ(server_->count("/update.json"), 0);
  EXPECT_TRUE(boxes().empty());

  // 25 hours: one request after the delay, the stamp rewritten, the question asked on the UI.
  fs::last_write_time(stamp, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - 25h));
  const auto started = std::chrono::steady_clock::now();
  updater().maybeAutoUpdate();
  updater().waitIdle();
  EXPECT_GE(std::chrono::steady_clock::now() - started, settings_.autoCheckDelay);
  EXPECT_EQ(server_->count("/update.json"), 2) << "the automatic request and the UI's own";
  EXPECT_FALSE(updater().shouldAutoCheck(std::chrono::system_clock::now()));
  EXPECT_TRUE(std::regex_match(readAll(stamp), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << readAll(stamp);
  ASSERT_EQ(boxes().size(), 1U);
  EXPECT_EQ(boxes()[0].text, updateQuestion("3.4.0"));
  EXPECT_NE(log().find("Automatic update discovery found build 3400; posting to UI thread"), std::string::npos);
}

TEST_F(UpdaterTest, FailedAutomaticCheckIsLoggedOnlyAndTriedAgainNextStart) {
  write(base_ / "update-url.txt", "https://127.0.0.1:1/update.json");
  updater().maybeAutoUpdate();
  updater().waitIdle();
  EXPECT_NE(log().find("Automatic update check failed: "), std::string::npos) << log();
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(fs::exists(TrayPaths{base_}.updateStamp()));
  EXPECT_TRUE(updater().shouldAutoCheck(std::chrono::system_clock::now()));
}

TEST_F(UpdaterTest, QuittingDropsThePendingAutomaticCheck) {
  serveManifest(R"({"schema":1,"version":"3.4.0","build":3400})");
  updater().maybeAutoUpdate();
  updater().stop(); // within the delay after READY, as a quit right after sign-in
  updater().waitIdle();
  EXPECT_EQ(server_->count("/update.json"), 0);
  EXPECT_TRUE(boxes().empty());
  updater().maybeAutoUpdate();
  updater().waitIdle();
  EXPECT_EQ(server_->count("/update.json"), 0) << "nothing starts once stopped";
}

TEST_F(UpdaterTest, StartSweepsWhatEarlierUpdatesLeft) {
  fs::create_directories(temporary_ / "tovik-update-extract-123" / "inner");
  write(temporary_ / "tovik-update-extract-123" / "Install Tovik AI Sayvo", "x");
  write(temporary_ / "tovik-update-77.zip", "partial");
  write(temporary_ / "tovik-update-manifest-9.json", "{}");
  write(temporary_ / "tovik-update-signature-4.sig", "x");
  write(temporary_ / "tovik-update-0a1b2c3d4e5f6789.zip", "partial");
  // Not ours: other names stay.
  fs::create_directories(temporary_ / "tovik-update-extract-mine");
  write(temporary_ / "tovik-update-notes.zip", "keep");
  write(temporary_ / "tovik-update-0A1B.zip", "keep");
  write(temporary_ / "other.txt", "keep");
  fs::create_directories(root_.path() / "elsewhere");
  fs::create_directory_symlink(root_.path() / "elsewhere", temporary_ / "tovik-update-extract-5");
  write(root_.path() / "elsewhere" / "keep.txt", "keep");

  // A name of ours made by another user of a shared temporary folder stays (only root can
  // make one here).
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    fs::create_directories(temporary_ / "tovik-update-extract-66");
    ASSERT_EQ(::chown((temporary_ / "tovik-update-extract-66").c_str(), 65534, 65534), 0);
  }

  write(TrayPaths{base_}.updateStamp(), "recent");
  updater().maybeAutoUpdate();
  updater().waitIdle();
  auto left = leftovers();
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"other.txt", "tovik-update-0A1B.zip", "tovik-update-extract-5",
                                       "tovik-update-extract-mine", "tovik-update-notes.zip"};
  if (asRoot) {
    expected.insert(expected.begin() + 3, "tovik-update-extract-66");
  }
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(root_.path() / "elsewhere" / "keep.txt"));
}

TEST(UpdateTimer, WhenTheDailyCheckIsDue) {
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string name;
    std::optional<std::chrono::hours> checkedAgo; // none: no stamp
    std::optional<std::chrono::minutes> failedAgo;
    bool due;
  };
  const std::vector<Case> cases = {
      {"never checked", std::nullopt, std::nullopt, true},
      {"checked 23 h ago", 23h, std::nullopt, false},
      {"checked a day ago", 24h, std::nullopt, true},
      {"checked 3 days ago (the machine slept)", 72h, std::nullopt, true},
      {"stamp an hour ahead", -1h, std::nullopt, false},
      {"stamp a day ahead", -24h, std::nullopt, false},
      {"stamp two days ahead (written under a wrong clock)", -48h, std::nullopt, true},
      {"a day old, but failed 10 min ago", 25h, 10min, false},
      {"never checked, failed 59 min ago", std::nullopt, 59min, false},
      {"a day old, failed an hour ago", 25h, 60min, true},
      {"a day old, a failure dated ahead", 25h, -10min, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::chrono::system_clock::time_point> checked;
    std::optional<std::chrono::system_clock::time_point> failed;
    if (c.checkedAgo) {
      checked = now - *c.checkedAgo;
    }
    if (c.failedAgo) {
      failed = now - *c.failedAgo;
    }
    EXPECT_EQ(automaticCheckDue(checked, failed, now, 24h, 1h), c.due);
  }
}

TEST(UpdateDownloadWindow, ProgressText) {
  constexpr std::uint64_t kMb = 1024 * 1024;
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, "Downloading Tovik AI Sayvo 3.4.0: 0 KB"},
      {0, 45 * kMb / 10, "Downloading Tovik AI Sayvo 3.4.0: 0.0 of 4.5 MB (0 %)"},
      {12 * kMb / 10, 45 * kMb / 10, "Downloading Tovik AI Sayvo 3.4.0: 1.2 of 4.5 MB (26 %)"},
      {45 * kMb / 10 - 1, 45 * kMb / 10, "Downloading Tovik AI Sayvo 3.4.0: 4.5 of 4.5 MB (99 %)"},
      {45 * kMb / 10, 45 * kMb / 10, "Downloading Tovik AI Sayvo 3.4.0: 4.5 of 4.5 MB (100 %)"},
      {12 * 1024, 40 * 1024, "Downloading Tovik AI Sayvo 3.4.0: 12 of 40 KB (30 %)"},
      {300, 1000, "Downloading Tovik AI Sayvo 3.4.0: 0 of 1 KB (30 %)"},
      {3 * kMb + kMb / 2, std::nullopt, "Downloading Tovik AI Sayvo 3.4.0: 3.5 MB"},
      {2 * kMb, kMb, "Downloading Tovik AI Sayvo 3.4.0: 2.0 of 1.0 MB (100 %)"},
      {5, std::optional<std::uint64_t>(0), "Downloading Tovik AI Sayvo 3.4.0: 0 KB"},
      {500ULL * kMb, 512ULL * kMb, "Downloading Tovik AI Sayvo 3.4.0: 500.0 of 512.0 MB (97 %)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(downloadProgressText("Tovik AI Sayvo 3.4.0", c.received, c.total), c.text) << c.received;
  }
  EXPECT_EQ(downloadProgressText("Tovik AI Sayvo build 3401", 0, std::nullopt),
            "Downloading Tovik AI Sayvo build 3401: 0 KB");
}

// The tray's timer: a day-old stamp checks at once (no start delay, no sweep: an installer this
// tray started may still run from its folder); a fresh one or a failed attempt within the hour
// requests nothing.
TEST_F(UpdaterTest, TimerChecksWhileRunningWhenADayHasPassed) {
  settings_.autoCheckDelay = 1h; // only the check at start waits
  const fs::path stamp = TrayPaths{base_}.updateStamp();
  write(stamp, "old");
  fs::last_write_time(stamp, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - 25h));
  write(temporary_ / "tovik-update-extract-12", "an installer still running");
  serveManifest(R"({"schema":1,"version":"3.4.0","build":3400})");
  updater().checkWhenDue();
  updater().waitIdle();
  EXPECT_EQ(server_->count("/update.json"), 2) << "the automatic request and the question's own";
  ASSERT_EQ(boxes().size(), 1U);
  EXPECT_EQ(boxes()[0].text, updateQuestion("3.4.0"));
  EXPECT_FALSE(updater().shouldAutoCheck(std::chrono::system_clock::now())) << "the stamp is new";
  EXPECT_TRUE(fs::exists(temporary_ / "tovik-update-extract-12"));
  EXPECT_NE(log().find("Automatic update check while running: the last check is a day old"), std::string::npos);

  updater().checkWhenDue();
  updater().waitIdle();
  EXPECT_EQ(server_->count("/update.json"), 2) << "checked today";

  // A failed attempt is logged only and not repeated within the hour.
  fs::remove(stamp);
  write(base_ / "update-url.txt", server_->url("/gone.json"));
  updater().checkWhenDue();
  updater().waitIdle();
  updater().checkWhenDue();
  updater().waitIdle();
  EXPECT_EQ(server_->count("/gone.json"), 1);
  EXPECT_EQ(boxes().size(), 1U);
  EXPECT_NE(log().find("Automatic update check failed: update server returned 404 Not Found"), std::string::npos);
}

// Cancel in the download window: the request stops part-way, the partial archive goes, nothing
// is started and no box is shown; the next update downloads as usual.
TEST_F(UpdaterTest, CancelStopsTheDownloadRemovesItAndStartsNothing) {
  const std::string archive = zipBytes({launcher::testing::fileEntry(
      "Install Tovik AI Sayvo", installerScript() + "#" + std::string(256 * 1024, '#'), 0755)});
  server_->serve("/archive.zip", TestResponse{200, "OK", {}, archive});
  serveManifest(offer(server_->url("/archive.zip"), sha256Hex(archive)));
  Gate gate;
  server_->afterEachPiece("/archive.zip", [&gate](std::size_t sent) {
    if (sent >= 16 * 1024) {
      gate.wait(); // the rest only once the test has cancelled
    }
  });
  answers_ = {platform::MessageAnswer::yes};
  updater().checkUpdates(true);
  std::function<void()> cancel;
  {
    std::unique_lock lock(windows_.mutex);
    ASSERT_TRUE(windows_.changed.wait_for(lock, 30s, [this] {
      return windows_.texts.size() >= 2 && windows_.texts.back().find("(0 %)") == std::string::npos;
    })) << "no progress shown";
    cancel = windows_.cancel;
  }
  const std::string size = std::to_string((archive.size() + 512) / 1024);
  {
    std::lock_guard lock(windows_.mutex);
    EXPECT_EQ(windows_.texts.front(), "Downloading Tovik AI Sayvo 3.4.0: 0 KB");
    EXPECT_TRUE(std::regex_match(windows_.texts.back(), std::regex("Downloading Tovik AI Sayvo 3\\.4\\.0: \\d+ of " +
                                                                   size + " KB \\(\\d+ %\\)")))
        << windows_.texts.back();
  }
  cancel();
  updater().waitIdle();
  gate.open();
  {
    std::lock_guard lock(windows_.mutex);
    EXPECT_EQ(windows_.opened, 1);
    EXPECT_EQ(windows_.closed, 1);
  }
  ASSERT_EQ(boxes().size(), 1U) << "only the question: a cancel shows no box";
  EXPECT_TRUE(leftovers().empty()) << "the partial archive is removed";
  EXPECT_FALSE(fs::exists(root_.path() / "installer-started.txt"));
  EXPECT_NE(log().find("Update download cancelled by the user"), std::string::npos);
  EXPECT_NE(log().find("Update download stopped; the partial download was removed and nothing was started"),
            std::string::npos);

  server_->afterEachPiece("/archive.zip", {});
  answers_ = {platform::MessageAnswer::yes};
  updater().checkUpdates(true);
  updater().waitIdle();
  EXPECT_TRUE(installerStarted());
  std::lock_guard lock(windows_.mutex);
  EXPECT_EQ(windows_.opened, 2);
  EXPECT_EQ(windows_.closed, 2);
  EXPECT_EQ(windows_.texts.back(), "Downloading Tovik AI Sayvo 3.4.0: " + size + " of " + size + " KB (100 %)");
}

} // namespace
} // namespace tovik::tray
