#include "common/text.hpp"
#include "helper/http.hpp"
#include "helper/json_writer.hpp"
#include "helper/log.hpp"
#include "helper/origins.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovik::helper {
namespace {

TEST(JsonObject, WritesMembersInOrderWithSpacesAndAsciiEscapes) {
  JsonObject object;
  object.add("ok", true)
      .add("text", "caf\xC3\xA9 \"q\" \\ \n\t\x01\x7F \xF0\x9F\x98\x80")
      .addNull("playback_id")
      .add("exit_code", std::optional<int>(3));
  EXPECT_EQ(object.str(), "{\"ok\": true, \"text\": \"caf\\u00e9 \\\"q\\\" \\\\ \\n\\t\\u0001\\u007f "
                          "\\ud83d\\ude00\", \"playback_id\": null, \"exit_code\": 3}");
  EXPECT_EQ(jsonString("bad \xFF byte"), "\"bad \\ufffd byte\"");
}

TEST(QuotedLiteral, KeepsALoggedTextOnOneLine) {
  EXPECT_EQ(quotedLiteral("say \"hi\"\r\n\\ \x02 caf\xC3\xA9"), "\"say \\\"hi\\\"\\r\\n\\\\ \\x02 caf\xC3\xA9\"");
}

TEST(RequestHead, ParsesRequestLineAndHeaders) {
  const ParsedHead parsed =
      parseRequestHead("POST //speak HTTP/1.1\r\nHost: 127.0.0.1:5055\r\norigin:  https://claude.ai\r\n"
                       "X-Long: a\r\n  b\r\nbroken line\r\n");
  ASSERT_TRUE(parsed.request);
  EXPECT_EQ(parsed.request->method, "POST");
  EXPECT_EQ(parsed.request->target, "/speak");
  ASSERT_NE(parsed.request->header("Origin"), nullptr);
  EXPECT_EQ(*parsed.request->header("ORIGIN"), "https://claude.ai");
  EXPECT_EQ(*parsed.request->header("x-long"), "a b");
  EXPECT_EQ(parsed.request->header("Content-Length"), nullptr);
}

TEST(RequestHead, RefusesMalformedRequestLines) {
  const std::pair<std::string, int> cases[] = {
      {"GET /health\r\n", 400},
      {"GET /health HTTP/x\r\n", 400},
      {"GET /health FTP/1.0\r\n", 400},
      {"GET /health HTTP/2.0\r\n", 505},
      {"GET / HTTP/1.0 extra\r\n", 400},
      {"GET /" + std::string(70000, 'a') + " HTTP/1.0\r\n", 414},
      {"GET / HTTP/1.0\r\nX: " + std::string(70000, 'a') + "\r\n", 431},
      {"   \r\n", 0},
      {"GET / HTTP/1.0\r\nOrigin: chrome-extension://x\rX-Injected: 1\r\n", 400},
      {"GET / HTTP/1.0\r\nOrigin: chrome-extension://x\r\n \rX-Injected: 1\r\n", 400},
      {"GET / HTTP/1.0\r\nOrigin: https://claude.ai" + std::string(1, '\0') + "x\r\n", 400},
      {"GET / HTTP/1.0\r\nX\rY: 1\r\n", 400},
  };
  for (const auto &[head, status] : cases) {
    const ParsedHead parsed = parseRequestHead(head);
    EXPECT_FALSE(parsed.request) << head.substr(0, 40);
    EXPECT_EQ(parsed.errorStatus, status) << head.substr(0, 40);
  }
}

TEST(HttpDate, IsImfFixdate) {
  using namespace std::chrono;
  EXPECT_EQ(httpDate(sys_days(year(1994) / November / 6) + hours(8) + minutes(49) + seconds(37)),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpDate(sys_days(year(2028) / February / 29)), "Tue, 29 Feb 2028 00:00:00 GMT");
}

TEST(ParseLenientInteger, ReadsLengthsLeniently) {
  EXPECT_EQ(parseLenientInteger("42"), 42);
  EXPECT_EQ(parseLenientInteger(" 7 "), 7);
  EXPECT_EQ(parseLenientInteger("+3"), 3);
  EXPECT_EQ(parseLenientInteger("-1"), -1);
  EXPECT_EQ(parseLenientInteger("99999999999999999999999"), std::numeric_limits<long long>::max());
  for (const char *bad : {"", "abc", "1.5", "0x10", "1 2", "--1"}) {
    EXPECT_EQ(parseLenientInteger(bad), std::nullopt) << bad;
  }
}

TEST(Origins, TrustsNoOriginTheChatSitesAndOnlyThisExtension) {
  struct Case {
    std::optional<std::string> origin;
    bool trusted;
  };
  const std::string ours(kExtensionOrigin);
  const Case cases[] = {
      {ours, true},
      {std::nullopt, true},
      {"", true},
      {"https://chatgpt.com", true},
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", false},
      {"chrome-extension://CJADCICABAGBLEBJNLDKHCFCIFGLNMEB", false},
      {"CHROME-EXTENSION://cjadcicabagblebjnldkhcfcifglnmeb", false},
      {ours + "/", false},
      {ours + "x", false},
      {ours + " ", false},
      {"chrome-extension://", false},
      {"https://evil.example", false},
      {"https://chatgpt.com/", false},
      {"http://chatgpt.com", false},
      {"HTTPS://CLAUDE.AI", false},
      {"https://chatgpt.com:443", false},
      {"null", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(isTrustedOrigin(c.origin ? &*c.origin : nullptr), c.trusted) << c.origin.value_or("no origin");
  }
}

TEST(Hosts, PermitOnlyTheLoopbackNamesWithThisPort) {
  for (std::string good : {"127.0.0.1:5055", "localhost:5055", "LOCALHOST:5055", "[::1]:5055"}) {
    EXPECT_TRUE(isPermittedHost(&good, 5055)) << good;
  }
  for (std::string bad :
       {"127.0.0.1", "127.0.0.1:80", "evil.example:5055", "localhost.evil.example:5055", "", "127.0.0.1:50555"}) {
    EXPECT_FALSE(isPermittedHost(&bad, 5055)) << bad;
  }
  EXPECT_FALSE(isPermittedHost(nullptr, 5055));
}

} // namespace
} // namespace tovik::helper
