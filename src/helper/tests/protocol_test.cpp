// The real helper program through real sockets, with the recording speech worker.
#include "answer_table.hpp"
#include "common/build_info.hpp"
#include "common/paths.hpp"
#include "helper_process.hpp"
#include "platform/browser_liveness.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

namespace tovik::helper {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

const std::string kCors = "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                          "Access-Control-Allow-Headers: Content-Type, X-TOVIK-Language\r\n"
                          "Access-Control-Allow-Private-Network: true\r\n";

class ProtocolTest : public testing::Test {
protected:
  void SetUp() override {
    auto prepared = helper_.prepare();
    ASSERT_FALSE(prepared) << *prepared;
    auto browser = helper_.startBrowser();
    ASSERT_FALSE(browser) << *browser;
  }

  void startHelper(const std::vector<std::string> &options = {}) {
    auto started = helper_.start(options);
    ASSERT_FALSE(started) << *started;
    port_ = helper_.port();
  }

  RawResponse send(const std::string &method, const std::string &path, const std::string &headers = "",
                   const std::string &body = "") {
    return roundTrip(port_, request(method, path, port_, headers, body));
  }

  std::string status() { return send("GET", "/playback-status").body; }

  HelperProcess helper_;
  unsigned short port_ = 0;
};

// "HTTP/1.0 200 OK\r\nServer: ...\r\nDate: <any>\r\n" and the rest exactly.
void expectExactResponse(const RawResponse &response, const std::string &statusLine, const std::string &rest) {
  const std::regex start(statusLine + "\r\nServer: AI-Sayvo/3\\.3\\.0-beta\r\n"
                                      "Date: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(response.raw, match, start, std::regex_constants::match_continuous)) << response.raw;
  EXPECT_EQ(response.raw.substr(static_cast<std::size_t>(match.length(0))), rest);
}

TEST_F(ProtocolTest, HealthAnswersExactlyAndTheBannerSaysDictationIsAvailable) {
  startHelper();
  // No model and no hub (the tests' HF_ENDPOINT refuses connections): the background
  // download's failure is reported after the fields every client knows; its reason is the
  // platform's transfer error.
  ASSERT_TRUE(
      waitUntil([&] { return send("GET", "/health").body.find(R"("state": "failed")") != std::string::npos; }, 30s));
  const RawResponse health = send("GET", "/health");
  const std::string fixed =
      "Access-Control-Allow-Origin: *\r\n" + kCors +
      "Content-Type: application/json; charset=utf-8\r\n\r\n"
      R"({"ok": true, "service": "AI Sayvo", "version": ")" +
      std::string(kVersionText) +
      R"(", "tts": true, )"
      R"("dictation": true, "stt_backend": "whisper", "whisper_model": "base.en", )"
      R"("whisper_device": "cpu", "whisper_compute_type": "int8", "model": {"state": "failed", )"
      R"("name": "base.en", "received": 0, "total": 0, "reason": "cannot download model base.en: )";
  const std::size_t end = health.raw.size();
  ASSERT_GE(end, fixed.size()) << health.raw;
  expectExactResponse(health, "HTTP/1\\.0 200 OK", health.raw.substr(health.raw.find("Access-Control-Allow-Origin")));
  EXPECT_NE(health.raw.find(fixed), std::string::npos) << health.raw;
  EXPECT_EQ(health.raw.substr(end - 3), "\"}}") << health.raw;
  const std::string banner =
      std::string(66, '=') + "\nAI Sayvo " + std::string(kVersionText) +
      "\nServer: http://127.0.0.1:" + std::to_string(port_) + "\nVoice: " + std::string(kDefaultVoiceText) +
      "\nRate: 0\nVolume: 100\nTTS output: available\n"
      "Local dictation: available (Whisper accuracy backend)\nWhisper model: base.en\n"
      "Whisper device: cpu\nWhisper compute: int8\n" +
      std::string(66, '=') + "\nWaiting for requests...\nPress Ctrl+C in this window to stop the server.\n\n";
  const std::string output = helper_.output();
  EXPECT_EQ(output.find(banner), 0U) << output;
}

TEST_F(ProtocolTest, TheBannerNamesTheChosenVoiceAndSettings) {
  startHelper({"--voice", "Microsoft Hedda Desktop", "--rate", "3", "--volume", "40", "--whisper-model", "base"});
  const std::string output = helper_.output();
  EXPECT_NE(output.find("\nVoice: Microsoft Hedda Desktop\nRate: 3\nVolume: 40\n"), std::string::npos) << output;
  EXPECT_NE(send("GET", "/health").body.find(R"("whisper_model": "base")"), std::string::npos);
}

TEST_F(ProtocolTest, RequestTargetsMatchExactly) {
  startHelper();
  const std::pair<std::string, std::string> notFound[] = {
      {"GET", "/health?x=1"}, {"GET", "/health/"}, {"GET", "/"}, {"POST", "/health"}, {"POST", "/speak/"}};
  for (const auto &[method, path] : notFound) {
    const auto response = send(method, path);
    EXPECT_EQ(response.status, 404) << method << " " << path;
    EXPECT_EQ(response.body, R"({"ok": false, "error": "Not found"})");
  }
  const auto put = send("PUT", "/health");
  EXPECT_EQ(put.status, 501);
  EXPECT_EQ(put.header("Content-Type"), "text/html;charset=utf-8");
  const auto options = send("OPTIONS", "/anything/at/all");
  expectExactResponse(options, "HTTP/1\\.0 204 No Content", "Access-Control-Allow-Origin: *\r\n" + kCors + "\r\n");
}

TEST_F(ProtocolTest, OriginsAndHostsAreChecked) {
  startHelper();
  const std::string port = std::to_string(port_);
  struct Case {
    std::string method;
    std::string path;
    std::string headers;
    int status;
    std::optional<std::string> allowOrigin;
    std::string body;
  };
  const Case cases[] = {
      {"OPTIONS", "/speak", "Origin: https://evil.example\r\n", 204, std::nullopt, ""},
      {"OPTIONS", "/speak", "Origin: https://chatgpt.com\r\n", 204, "https://chatgpt.com", ""},
      {"POST", "/speak", "Origin: https://evil.example\r\n", 403, std::nullopt,
       R"({"ok": false, "error": "Origin not permitted"})"},
      {"GET", "/language", "Origin: https://evil.example\r\n", 403, std::nullopt,
       R"({"ok": false, "error": "Origin not permitted"})"},
      {"GET", "/playback-status", "Origin: https://gemini.google.com\r\n", 200, "https://gemini.google.com",
       R"({"playback_id": null, "running": false, "exit_code": null, "utterance_id": null, "offset": null})"},
      {"GET", "/language", "Origin: chrome-extension://cjadcicabagblebjnldkhcfcifglnmeb\r\n", 200,
       "chrome-extension://cjadcicabagblebjnldkhcfcifglnmeb", R"({"ok": true, "language": "en"})"},
      // Another installed extension is as foreign as any site.
      {"POST", "/speak", "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n", 403, std::nullopt,
       R"({"ok": false, "error": "Origin not permitted"})"},
      {"GET", "/health", "Origin: https://evil.example\r\n", 200, std::nullopt, ""},
      {"POST", "/stop", "Origin: \r\n", 200, "*", R"({"ok": true, "stopped": true})"},
  };
  for (const auto &c : cases) {
    const auto response = send(c.method, c.path, c.headers, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << " " << c.headers;
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), c.allowOrigin) << c.method << " " << c.headers;
    EXPECT_EQ(response.header("Vary").has_value(), c.allowOrigin.has_value() && *c.allowOrigin != "*");
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body) << c.method << " " << c.path;
    }
  }
  EXPECT_TRUE(workerRecords(helper_.records()).empty());

  // A page that reached the loopback address under a name of its own is refused.
  for (const std::string &host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1:1", "127.0.0.1", ""}) {
    const std::string raw = "GET /health HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") + "\r\n";
    const auto response = roundTrip(port_, raw);
    EXPECT_EQ(response.status, 403) << host;
    EXPECT_EQ(response.body, R"({"ok": false, "error": "Host not permitted"})");
  }
  for (const std::string &host : std::vector<std::string>{"localhost:" + port, "[::1]:" + port}) {
    EXPECT_EQ(roundTrip(port_, "GET /health HTTP/1.0\r\nHost: " + host + "\r\n\r\n").status, 200) << host;
  }

  // A header value that carries a line break or a NUL is refused before anything echoes it.
  for (const std::string &origin :
       {std::string("chrome-extension://x\rX-Injected: 1"), std::string("chrome-extension://x\0X-Injected: 1", 34)}) {
    for (const std::string method : {"OPTIONS", "GET", "POST"}) {
      const auto response = send(method, "/language", "Origin: " + origin + "\r\n", method == "POST" ? "{}" : "");
      EXPECT_EQ(response.status, 400) << method << " " << response.raw;
      EXPECT_EQ(response.head.find("X-Injected"), std::string::npos) << response.raw;
      EXPECT_FALSE(response.header("Access-Control-Allow-Origin").has_value()) << response.raw;
    }
  }
}

TEST_F(ProtocolTest, LanguagePreferenceIsValidatedAndStoredWhole) {
  startHelper();
  const std::string json = "Content-Type: application/json; charset=utf-8\r\n";
  const PostCase cases[] = {
      {json, R"({"language": " DE "})", 200, R"({"ok": true, "language": "de"})"},
      {json, R"({"language": "xx"})", 400, R"({"ok": false, "error": "Unsupported language"})"},
      {json, R"({"language": 5})", 400, R"({"ok": false, "error": "Invalid language"})"},
      {json, R"({"other": 1})", 400, R"({"ok": false, "error": "Unsupported language"})"},
      {json, "{\"language\": \"" + std::string(240, ' ') + "fr\"   }", 400,
       R"({"ok": false, "error": "Invalid preference payload size"})"},
      {"Content-Type: text/plain\r\n", R"({"language": "fr"})", 415, R"({"ok": false, "error": "JSON required"})"},
      {"", R"({"language": "fr"})", 415, R"({"ok": false, "error": "JSON required"})"},
      {json, "", 400, R"({"ok": false, "error": "Invalid preference payload size"})"},
      {json, "not json", 400, ""},
      {json, "[1]", 400, ""},
      {json, "{\"language\": \"\xFF\"}", 400, ""},
  };
  // Whatever failed, the stored preference is the one stored first.
  expectPostAnswers(port_, "/language", cases,
                    [&] { EXPECT_EQ(readFile(helper_.folder() / "language-selection.txt"), "de\r\n"); });
  EXPECT_EQ(send("GET", "/language").body, R"({"ok": true, "language": "de"})");
  EXPECT_EQ(send("POST", "/language", "Content-Type: Application/JSON\r\n", R"({"language": "auto"})").status, 200);
  EXPECT_EQ(send("GET", "/language").body, R"({"ok": true, "language": "auto"})");
  for (const auto &entry : std::filesystem::directory_iterator(helper_.folder())) {
    EXPECT_NE(pathToUtf8(entry.path().filename()).rfind(".tovik-language-", 0), 0U) << entry.path();
  }
  // The language endpoint writes no request line to the log.
  EXPECT_EQ(helper_.output().find("POST /language"), std::string::npos);
}

TEST_F(ProtocolTest, SpeakStartsOneWorkerWithTheFiveParameters) {
  startHelper({"--voice", "", "--rate", "-2", "--volume", "70"});
  const auto answer = send("POST", "/speak", "Origin: https://claude.ai\r\nContent-Type: application/json\r\n",
                           R"({"text": "  Let\u2019s go v3.3 [hold]  ", "tovik_language": "de", )"
                           R"("tovik_hands_free": true, "site": "claude"})");
  ASSERT_EQ(answer.status, 200);
  std::smatch id;
  ASSERT_TRUE(std::regex_match(answer.body, id, std::regex(R"re(\{"ok": true, "playback_id": "(\d+-\d+)"\})re")))
      << answer.body;
  ASSERT_TRUE(waitUntil([&] { return workerRecords(helper_.records()).size() == 1; }, 10s));
  const auto record = workerRecords(helper_.records()).front();
  ASSERT_GE(record.size(), 11U);
  EXPECT_EQ(record[0], "-TextFile");
  EXPECT_NE(record[1].find("tovik_sayvo_"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(record.begin() + 2, record.begin() + 10),
            (std::vector<std::string>{"-VoiceName", "", "-Language", "de", "-Rate", "-2", "-Volume", "70"}));
  EXPECT_EQ(record[10], "TEXT:Let's go version 3 point 3 [hold]");
  EXPECT_EQ(status(), "{\"playback_id\": \"" + id[1].str() +
                          "\", \"running\": true, \"exit_code\": null, \"utterance_id\": null, \"offset\": null}");
  const std::string output = helper_.output();
  EXPECT_NE(output.find("] POST /speak\nTEXT RECEIVED: \"Let\xE2\x80\x99s go v3.3 [hold]\"\n"), std::string::npos)
      << output;

  EXPECT_EQ(send("POST", "/stop").body, R"({"ok": true, "stopped": true})");
  EXPECT_EQ(status(),
            R"({"playback_id": null, "running": false, "exit_code": null, "utterance_id": null, "offset": null})");
  // The stopped worker never deleted its utterance file; the helper did.
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(record[1])));
  EXPECT_NE(helper_.output().find("] POST /stop\nVOICE STOPPED\n"), std::string::npos);
}

// Progress in the status: nothing while idle; the page's utterance id and where the voice
// is in the page's own text (UTF-16 units, through the helper's rewriting and the file's
// CR LF); a newer utterance's own; nothing after a stop.
TEST_F(ProtocolTest, PlaybackStatusFollowsTheWorkersProgressInThePagesText) {
  startHelper();
  const std::string idle =
      R"({"playback_id": null, "running": false, "exit_code": null, "utterance_id": null, "offset": null})";
  EXPECT_EQ(status(), idle);
  // Page text: "Café “rêve” v3.3\n日本 😀 ok. [hold]"; the worker is given
  // "Café \"rêve\" version 3 point 3\r\n日本 😀 ok. [hold]".
  const auto answer = send("POST", "/speak", "",
                           R"({"text": "Caf\u00e9 \u201cr\u00eave\u201d v3.3\n\u65e5\u672c \ud83d\ude00 ok. [hold]", )"
                           R"("tovik_utterance": "reply-1"})");
  ASSERT_EQ(answer.body, R"({"ok": true})");
  std::filesystem::path say;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::error_code missing;
        for (const auto &entry : std::filesystem::directory_iterator(helper_.records(), missing)) {
          if (entry.path().extension() == ".txt") {
            say = entry.path();
            say.replace_extension(".say");
            return true;
          }
        }
        return false;
      },
      10s));
  const auto at = [&](const std::string &body) {
    const auto found = body.find("\"offset\": ");
    return found == std::string::npos ? std::string() : body.substr(found + 10, body.find('}', found) - found - 10);
  };
  EXPECT_NE(status().find(R"("running": true, "exit_code": null, "utterance_id": "reply-1", "offset": null})"),
            std::string::npos);
  struct Step {
    std::size_t workerUnits;
    std::string pageOffset;
  };
  // r, "version", "point" (inside a rewrite: its end), 日 (after CR LF), the emoji, "ok".
  for (const Step &step :
       {Step{6, "6"}, Step{12, "12"}, Step{22, "16"}, Step{31, "17"}, Step{34, "20"}, Step{37, "23"}}) {
    std::ofstream(say, std::ios::binary | std::ios::app) << step.workerUnits << '\n';
    EXPECT_TRUE(waitUntil([&] { return at(status()) == step.pageOffset; }, 10s))
        << step.workerUnits << " -> " << status();
  }
  // A newer utterance has its own id and offset: the test worker reports every word, then the end.
  ASSERT_EQ(send("POST", "/speak", "", R"({"text": "Two words. [exit 0]", "tovik_utterance": "reply-2"})").status, 200);
  ASSERT_TRUE(waitUntil([&] { return status().find("\"running\": false") != std::string::npos; }, 10s));
  EXPECT_NE(status().find(R"("running": false, "exit_code": 0, "utterance_id": "reply-2", "offset": 19})"),
            std::string::npos)
      << status();
  EXPECT_EQ(send("POST", "/stop").status, 200);
  EXPECT_EQ(status(), idle);
}

TEST_F(ProtocolTest, SpeakOptionsAndBadBodies) {
  startHelper();
  struct Case {
    std::string body;
    std::string answer;
    std::optional<std::string> language; // what the worker was given; nothing: no worker
  };
  const Case cases[] = {
      {R"({"text": "one [exit 0]", "tovik_hands_free": 1})", R"({"ok": true})", "en"},
      {R"({"text": "two [exit 0]", "tovik_language": "auto"})", R"({"ok": true})", "en"},
      {R"({"text": "three [exit 0]", "tovik_language": "DE"})", R"({"ok": true})", "en"},
      {R"({"text": "four [exit 0]", "tovik_language": "ja", "tovik_match_voice": false})", R"({"ok": true})", ""},
      {R"({"text": "five [exit 0]", "tovik_language": "ja", "tovik_match_voice": "yes"})", R"({"ok": true})", "ja"},
      {R"({"text": "   ", "tovik_hands_free": true})", R"({"ok": true})", std::nullopt},
      {R"({"text": 42, "tovik_hands_free": true})", R"({"ok": true})", std::nullopt},
      {"{not json", R"({"ok": true})", std::nullopt},
      {"", R"({"ok": true})", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto before = workerRecords(helper_.records()).size();
    const auto response = send("POST", "/speak", "", c.body);
    EXPECT_EQ(response.status, 200) << c.body;
    EXPECT_EQ(response.body, c.answer) << c.body;
    if (c.language) {
      ASSERT_TRUE(waitUntil([&] { return workerRecords(helper_.records()).size() == before + 1; }, 10s)) << c.body;
      // Wait for the worker to finish so the next one starts from a quiet state.
      ASSERT_TRUE(waitUntil([&] { return status().find("\"running\": false") != std::string::npos; }, 10s));
      bool found = false;
      for (const auto &record : workerRecords(helper_.records())) {
        if (record.size() > 10 && record[10].find(c.body.substr(10, 4)) != std::string::npos) {
          EXPECT_EQ(record[5], *c.language) << c.body;
          found = true;
        }
      }
      EXPECT_TRUE(found) << c.body;
    } else {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(workerRecords(helper_.records()).size(), before) << c.body;
    }
  }
  const std::string output = helper_.output();
  EXPECT_NE(output.find("Bad JSON: "), std::string::npos);
  EXPECT_NE(output.find("TEXT RECEIVED: \"\"\n"), std::string::npos);

  // A worker that ended on its own keeps reporting its exit code.
  const auto last = send("POST", "/speak", "", R"({"text": "six [exit 3]", "tovik_hands_free": true})");
  ASSERT_TRUE(waitUntil([&] { return status().find("\"exit_code\": 3") != std::string::npos; }, 10s)) << status();
  EXPECT_NE(status().find("\"running\": false"), std::string::npos);
  EXPECT_NE(last.body.find("playback_id"), std::string::npos);

  // A length that is not a decimal integer closes the connection without an answer.
  EXPECT_FALSE(roundTrip(port_, request("POST", "/speak", port_, "Content-Length: 1e3\r\n") + "{}").received);
  EXPECT_EQ(send("GET", "/health").status, 200);
}

TEST_F(ProtocolTest, VoicesListsTheWorkersVoicesUnderTheOriginRules) {
  startHelper({"--voice", "Test Stimme"});
  const auto listed = send("GET", "/voices", "Origin: https://claude.ai\r\n");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.header("Access-Control-Allow-Origin"), std::optional<std::string>("https://claude.ai"));
  EXPECT_EQ(listed.body, R"({"ok": true, "default_voice": "Test Stimme", "voices": [)"
                         R"({"name": "Test Voice English", "languages": ["en"]}, )"
                         R"({"name": "Test Voix Fran\u00e7aise", "languages": ["fr"]}, )"
                         R"({"name": "Test Stimme", "languages": ["de"]}]})");
  const auto refused = send("GET", "/voices", "Origin: https://evil.example\r\n");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"ok": false, "error": "Origin not permitted"})");
  EXPECT_EQ(send("GET", "/voices/").status, 404);
  // Listing speaks nothing and leaves no utterance behind.
  EXPECT_TRUE(workerRecords(helper_.records()).empty());
}

TEST_F(ProtocolTest, SpeakCarriesThePagesSpeedAndVoiceToTheWorker) {
  startHelper({"--voice", "Tray Voice", "--rate", "-2"});
  struct Case {
    std::string members;
    std::string voice;
    std::vector<std::string> tail; // what follows "-Volume 100"
  };
  const Case cases[] = {
      {R"("tovik_rate": 1.5, "tovik_voice": " Test Stimme ")", "Test Stimme", {"-Speed", "1.5"}},
      {R"("tovik_rate": 0.75)", "Tray Voice", {"-Speed", "0.75"}},
      {R"("tovik_rate": 1)", "Tray Voice", {}},
      // What the helper cannot use is ignored: the utterance is spoken as without it.
      {R"("tovik_rate": 9, "tovik_voice": "")", "Tray Voice", {}},
      {R"("tovik_rate": "fast", "tovik_voice": 7)", "Tray Voice", {}},
      {R"("tovik_rate": -1, "tovik_voice": "a\nb")", "Tray Voice", {}},
  };
  for (const auto &c : cases) {
    const auto seen = workerRecords(helper_.records());
    const auto response = send("POST", "/speak", "", R"({"text": "x [exit 0]", )" + c.members + "}");
    EXPECT_EQ(response.body, R"({"ok": true})") << c.members;
    ASSERT_TRUE(waitUntil([&] { return workerRecords(helper_.records()).size() == seen.size() + 1; }, 10s))
        << c.members;
    ASSERT_TRUE(waitUntil([&] { return status().find("\"running\": false") != std::string::npos; }, 10s));
    std::vector<std::string> record;
    for (const auto &candidate : workerRecords(helper_.records())) {
      if (std::find(seen.begin(), seen.end(), candidate) == seen.end()) {
        record = candidate;
      }
    }
    const auto text =
        std::find_if(record.begin(), record.end(), [](const std::string &line) { return line.rfind("TEXT:", 0) == 0; });
    ASSERT_NE(text, record.end());
    ASSERT_GE(record.size(), 10U);
    EXPECT_EQ(record[3], c.voice) << c.members;
    EXPECT_EQ(std::vector<std::string>(record.begin() + 10, text), c.tail) << c.members;
  }
}

TEST_F(ProtocolTest, TwoRacingSpeaksLeaveExactlyOneWorker) {
  startHelper();
  RawResponse first;
  RawResponse second;
  std::thread a([&] { first = send("POST", "/speak", "", R"({"text": "first [hold]", "tovik_hands_free": true})"); });
  std::thread b([&] { second = send("POST", "/speak", "", R"({"text": "second [hold]", "tovik_hands_free": true})"); });
  a.join();
  b.join();
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  EXPECT_NE(first.body, second.body);
  // The replaced worker was ended and its file removed (it may have been ended before it
  // could even write its record); the playing one still has its file.
  const auto filesLeft = [&] {
    int files = 0;
    for (const auto &record : workerRecords(helper_.records())) {
      files += record.size() > 1 && std::filesystem::exists(pathFromUtf8(record[1])) ? 1 : 0;
    }
    return files;
  };
  ASSERT_TRUE(waitUntil([&] { return filesLeft() == 1; }, 10s));
  const std::string current = status();
  const auto idOf = [](const std::string &body) {
    const auto at = body.find("\"playback_id\": \"");
    return at == std::string::npos ? std::string("none") : body.substr(at + 16, body.find('"', at + 16) - at - 16);
  };
  const bool firstPlays = current.find(idOf(first.body)) != std::string::npos;
  const bool secondPlays = current.find(idOf(second.body)) != std::string::npos;
  EXPECT_NE(firstPlays, secondPlays) << current << "\n" << first.body << "\n" << second.body;
  EXPECT_NE(current.find("\"running\": true"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(filesLeft(), 1);
}

TEST_F(ProtocolTest, SpeechStopsWhenTheBrowserExits) {
  startHelper();
  ASSERT_EQ(send("POST", "/speak", "", R"({"text": "long reply [hold]"})").status, 200);
  ASSERT_TRUE(waitUntil([&] { return status().find("\"running\": true") != std::string::npos; }, 10s));
  std::this_thread::sleep_for(1600ms);
  EXPECT_NE(status().find("\"running\": true"), std::string::npos) << "stopped while the browser still ran";

  helper_.endBrowser();
  const bool stopped = waitUntil([&] { return status().find("\"playback_id\": null") != std::string::npos; }, 5s);
  if (!stopped && platform::browserIsRunning()) {
    GTEST_SKIP() << "a real browser is running on this machine";
  }
  EXPECT_TRUE(stopped) << status();
  EXPECT_NE(helper_.output().find("CHROME EXIT DETECTED: stopping read-aloud\n"), std::string::npos);
}

TEST_F(ProtocolTest, StartUpRemovesTheSpeechFilesOfAHelperThatIsGone) {
  // A helper that has ended: the id its files would carry.
  auto ended = platform::startHiddenProcess({helper_.folder() / TOVIK_HELPER_NAME, {"--help"}, {}});
  ASSERT_TRUE(ended.ok()) << ended.error().message;
  const std::string gone = std::to_string(ended->id());
  ASSERT_TRUE(ended->waitFor(10s).has_value());
  ASSERT_FALSE(platform::processExists(ended->id()));

  const auto temp = platform::temporaryDirectory().value();
  const std::string hex = platform::randomHex(8);
  const std::string running = std::to_string(platform::currentProcessId());
  const std::vector<std::filesystem::path> stale = {temp / ("tovik_dictation_" + gone + "-" + hex + ".wav"),
                                                    temp / ("tovik_sayvo_" + gone + "-" + hex + ".txt")};
  const std::vector<std::filesystem::path> kept = {temp / ("tovik_dictation_" + running + "-" + hex + ".wav"),
                                                   temp / ("tovik_sayvo_" + running + "-" + hex + ".txt"),
                                                   temp / ("tovik_sayvo_" + gone + "-" + hex + ".txt.keep")};
  for (const auto &file : stale) {
    std::ofstream(file, std::ios::binary) << "what the user said";
  }
  for (const auto &file : kept) {
    std::ofstream(file, std::ios::binary) << "still in use";
  }
  startHelper();
  for (const auto &file : stale) {
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
  for (const auto &file : kept) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    std::filesystem::remove(file);
  }
  EXPECT_NE(helper_.output().find(" dictation and utterance files left by an earlier run\n"), std::string::npos)
      << helper_.output();
}

TEST_F(ProtocolTest, CommandLineMisuseHelpAndABusyPort) {
  EXPECT_EQ(helper_.runToEnd({"--help"}), 0);
  EXPECT_NE(helper_.output().find("AI Sayvo v" + std::string(kVersionText)), std::string::npos);
  EXPECT_EQ(helper_.runToEnd({"--bogus"}), 2);
  EXPECT_NE(helper_.output().find("usage: "), std::string::npos);
  EXPECT_EQ(helper_.runToEnd({"--port", "fifty"}), 2);
  EXPECT_EQ(helper_.output().find("Waiting for requests"), std::string::npos);

#ifndef _WIN32
  // (On Windows address reuse lets a second helper share the port, by design.)
  startHelper();
  EXPECT_EQ(helper_.runToEnd({"--port", std::to_string(port_)}), 1);
  EXPECT_NE(helper_.output().find("listen on 127.0.0.1:"), std::string::npos);
#endif
}

#ifndef _WIN32
// Windows has no termination signal to send from here; ending a process there is final.
TEST_F(ProtocolTest, ATerminationSignalStopsSpeechAndEndsCleanly) {
  startHelper();
  ASSERT_EQ(send("POST", "/speak", "", R"({"text": "long reply [hold]"})").status, 200);
  ASSERT_TRUE(waitUntil([&] { return workerRecords(helper_.records()).size() == 1; }, 10s));
  const auto record = workerRecords(helper_.records()).front();
  ASSERT_TRUE(helper_.process().terminate().ok());
  EXPECT_EQ(helper_.process().waitFor(10s), 0);
  EXPECT_NE(helper_.output().find("\n\nAI Sayvo stopped.\n"), std::string::npos) << helper_.output();
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(record[1])));
}
#endif

} // namespace
} // namespace tovik::helper
