#include "common/paths.hpp"
#include "platform/process.hpp"
#include "platform/process_info.hpp"
#include "platform/process_list.hpp"
#include "platform/self_path.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  const std::vector<std::string> tricky = {"plain",
                                           "two words",
                                           "",
                                           "quote\"inside",
                                           "trailing\\",
                                           "back\\\\slashes\\\"quote",
                                           "C:\\Program Files\\x\\",
                                           "tab\there",
                                           "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"};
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

// What each kind of start tells the child about its first window. A program given
// SW_HIDE keeps its first window hidden on Windows whatever it asks for, so only console
// helpers may get it.
TEST_F(ProcessTest, ConsoleHelpersStartHiddenAndProgramsAsTheyShowThemselves) {
  struct Case {
    const char *kind;
    Result<Process> (*start)(const ProcessSpec &);
    std::string show;
    // Null when it shares the starting program's console, whatever that has.
    const char *console;
  };
#ifdef _WIN32
  const std::string hidden = "show=0"; // SW_HIDE
#else
  const std::string hidden = "show=default";
#endif
  const Case cases[] = {
      {"console helper", [](const ProcessSpec &spec) { return startHiddenProcess(spec); }, hidden, "console-window=no"},
      {"program", [](const ProcessSpec &spec) { return startProgram(spec); }, "show=default", nullptr},
  };
  for (const Case &each : cases) {
    std::filesystem::remove(record_);
    auto started = each.start({child_, {pathToUtf8(record_), "startup"}, {}});
    ASSERT_TRUE(started.ok()) << each.kind << ": " << started.error().message;
    EXPECT_EQ(started.value().wait(), 0) << each.kind;
    const auto lines = recordLines();
    ASSERT_EQ(lines.size(), 5U) << each.kind;
    EXPECT_EQ(lines[3], each.show) << each.kind;
    if (each.console != nullptr) {
      EXPECT_EQ(lines[4], each.console) << each.kind;
    }
  }
}

// An id from a list taken earlier may by now name another program: only the one chosen,
// same program and same start, is ended.
TEST_F(ProcessTest, KillProcessNowEndsOnlyTheProcessThatWasChosen) {
  auto started = startHiddenProcess({child_, {pathToUtf8(record_), "sleep"}, {}});
  ASSERT_TRUE(started.ok()) << started.error().message;
  Process &process = started.value();
  const auto running = listProcesses();
  const auto found =
      std::find_if(running.begin(), running.end(), [&](const ProcessEntry &p) { return p.id == process.id(); });
  ASSERT_NE(found, running.end());
  const ProcessEntry chosen = *found;
  ASSERT_FALSE(chosen.image.empty());
  EXPECT_TRUE(sameFile(chosen.image, child_)) << chosen.image;
  ASSERT_NE(chosen.startTime, 0U);

  struct Case {
    const char *what;
    ProcessEntry entry;
  };
  ProcessEntry laterStart = chosen;
  laterStart.startTime += 1;
  ProcessEntry otherProgram = chosen;
  otherProgram.image = chosen.image.parent_path() / "another-program";
  ProcessEntry unidentified = chosen;
  unidentified.image.clear();
  unidentified.startTime = 0;
  for (const Case &each :
       {Case{"a later process of that id", laterStart}, Case{"another program of that id", otherProgram},
        Case{"an unknown process", unidentified}}) {
    (void)killProcessNow(each.entry);
    EXPECT_TRUE(process.running()) << each.what;
  }
  EXPECT_TRUE(killProcessNow(chosen).ok());
  EXPECT_NE(process.waitFor(std::chrono::seconds(10)), std::nullopt);
  // Gone: no error, and nothing else is ended.
  EXPECT_TRUE(killProcessNow(chosen).ok());
}

TEST_F(ProcessTest, MissingProgramIsAnError) {
  auto started = startHiddenProcess({dir_.path() / "no-such-program", {}, {}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message.find("start "), std::string::npos);
}

} // namespace
} // namespace tovik::platform
