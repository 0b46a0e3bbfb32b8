#include "tray/controller_log.hpp"

#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace tovik::tray {
namespace {

std::string readAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ControllerLog, LineHasLocalTimeWithMillisecondsAndCrLf) {
  const auto when = std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(47);
  const std::string line = formatLogLine(when, "Tray READY");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.047\] Tray READY\r\n)"))) << line;
}

TEST(ControllerLog, RecreatesItsFolderAndKeepsConcurrentLinesWhole) {
  auto temporary = platform::makeTemporaryDirectory("tovik-tray-log-");
  ASSERT_TRUE(temporary.ok());
  const auto folder = temporary.value().path();
  const auto file = folder / "Logs" / "controller.log";
  ControllerLog log(file);
  log.line("first");
  std::filesystem::remove_all(folder / "Logs");
  log.line("after the folder was deleted");
  EXPECT_NE(readAll(file).find("] after the folder was deleted\r\n"), std::string::npos);

  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) {
        log.line("writer " + std::to_string(t) + " line " + std::to_string(i) + std::string(200, 'x'));
      }
    });
  }
  for (auto &writer : writers) {
    writer.join();
  }
  std::istringstream lines(readAll(file));
  std::string line;
  int count = 0;
  const std::regex whole(R"(\[[0-9T:.-]+\] (after the folder was deleted|writer \d line \d+x{200})\r)");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++count;
  }
  EXPECT_EQ(count, 201);
}

TEST(ControllerLog, QuotesWithEscapesAndPrintsUpperHex) {
  EXPECT_EQ(quotedLiteral("Microsoft Zira Desktop"), "\"Microsoft Zira Desktop\"");
  EXPECT_EQ(quotedLiteral("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\"");
  EXPECT_EQ(upperHex(0x1A2bU), "1A2B");
}

} // namespace
} // namespace tovik::tray
