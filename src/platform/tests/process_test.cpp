#include "common/paths.hpp"
#include "platform/process.hpp"
#include "platform/self_path.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovik::platform {
namespace {

class ProcessTest : public testing::Test {
protected:
  void SetUp() override {
    auto made = makeTemporaryDirectory("tovik-process-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    dir_ = std::move(made).value();
    auto self = currentExecutablePath();
    ASSERT_TRUE(self.ok()) << self.error().message;
    child_ = self.value().parent_path() / TOVIK_ECHO_CHILD_NAME;
    ASSERT_TRUE(std::filesystem::exists(child_)) << child_;
    record_ = dir_.path() / "record.txt";
  }

  [[nodiscard]] std::vector<std::string> recordLines() const {
    std::ifstream in(record_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  TemporaryDirectory dir_;
  std::filesystem::path child_;
  std::filesystem::path record_;
};

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndExitStatusIsReported) {
  const std::vector<std::string> tricky = {
      "plain", "two words", "", "quote\"inside", "trailing\\", "back\\\\slashes\\\"quote",
      "C:\\Program Files\\x\\", "tab\there", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"};
  std::vector<std::string> arguments = {pathToUtf8(record_), "7"};
  arguments.insert(arguments.end(), tricky.begin(), tricky.end());
  // A working directory with a blank in its name.
  const auto workdir = dir_.path() / "work dir";
  std::filesystem::create_directories(workdir);

  auto started = startHiddenProcess({child_, arguments, workdir});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(started.value().wait(), 7);

  const auto lines = recordLines();
  ASSERT_EQ(lines.size(), arguments.size() + 1);
  EXPECT_EQ(std::filesystem::equivalent(pathFromUtf8(lines[0]), workdir), true) << lines[0];
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(lines[i + 1], arguments[i]) << "argument " << i;
  }
}

TEST_F(ProcessTest, WaitForTimesOutThenKillTreeEndsIt) {
  auto started = startHiddenProcess({child_, {pathToUtf8(record_), "sleep"}, {}});
  ASSERT_TRUE(started.ok()) << started.error().message;
  Process &process = started.value();
  EXPECT_GT(process.id(), 0);
  EXPECT_EQ(process.waitFor(std::chrono::milliseconds(100)), std::nullopt);
  EXPECT_TRUE(process.running());
  EXPECT_TRUE(process.killTree().ok());
  EXPECT_NE(process.waitFor(std::chrono::seconds(10)), std::nullopt);
  EXPECT_FALSE(process.running());
  // Ending an ended process is no error.
  EXPECT_TRUE(process.killTree().ok());
  EXPECT_TRUE(process.terminate().ok());
}

TEST_F(ProcessTest, TerminateEndsIt) {
  auto started = startHiddenProcess({child_, {pathToUtf8(record_), "sleep"}, {}});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_TRUE(started.value().terminate().ok());
  EXPECT_NE(started.value().waitFor(std::chrono::seconds(10)), std::nullopt);
}

TEST_F(ProcessTest, MissingProgramIsAnError) {
  auto started = startHiddenProcess({dir_.path() / "no-such-program", {}, {}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message.find("start "), std::string::npos);
}

} // namespace
} // namespace tovik::platform
