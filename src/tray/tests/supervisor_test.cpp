// The helper's start and stop against the real helper program, copied into a scratch
// install directory as the installer lays it out.
#include "platform/process_info.hpp"
#include "platform/temp_dir.hpp"
#include "tray/helper_client.hpp"
#include "tray/helper_supervisor.hpp"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#pragma GCC diagnostic pop

#include <fstream>
#include <sstream>
#include <thread>

namespace tovik::tray {
namespace {

namespace asio = boost::asio;

unsigned short freePort() {
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

std::string readAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A folder holding the helper and its speech worker, as in the install directory.
std::filesystem::path installHelper(const std::filesystem::path &folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path helper(TOVIK_HELPER_BINARY);
  const std::filesystem::path worker(TOVIK_SPEECH_WORKER_BINARY);
  std::filesystem::copy_file(helper, folder / helper.filename());
  std::filesystem::copy_file(worker, folder / worker.filename());
  return folder / helper.filename();
}

class SupervisorTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto temporary = platform::makeTemporaryDirectory("tovik-tray-supervisor-");
    ASSERT_TRUE(temporary.ok());
    scratch_ = std::move(temporary.value());
    paths_.base = scratch_.path() / "install";
    installHelper(paths_.base);
    port_ = freePort();
  }

  std::string logText() { return readAll(paths_.controllerLog()); }

  platform::TemporaryDirectory scratch_;
  TrayPaths paths_;
  unsigned short port_ = 0;
};

TEST_F(SupervisorTest, StartsTheInstalledHelperAndStopEndsIt) {
  ControllerLog log(paths_.controllerLog());
  HelperSupervisor supervisor(paths_, log, port_, {});
  ASSERT_TRUE(supervisor.startHelper().ok());
  EXPECT_TRUE(healthRunning(port_));
  const std::string pid = readAll(paths_.helperPid());
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;

  // Already answering: nothing new is started, helper.pid is not rewritten.
  std::filesystem::remove(paths_.helperPid());
  ASSERT_TRUE(supervisor.startHelper().ok());
  EXPECT_FALSE(std::filesystem::exists(paths_.helperPid()));

  supervisor.stopHelper();
  EXPECT_FALSE(healthRunning(port_));
  EXPECT_FALSE(platform::findTcpListener(port_).has_value());
}

TEST_F(SupervisorTest, StopEndsAnInstalledHelperAnEarlierTrayStarted) {
  auto earlier = platform::startHiddenProcess({paths_.helper(), {"--port", std::to_string(port_)}, paths_.base});
  ASSERT_TRUE(earlier.ok());
  ASSERT_TRUE(waitUntil([&] { return healthRunning(port_); }, std::chrono::seconds(30)));
  auto listener = platform::findTcpListener(port_);
  ASSERT_TRUE(listener.has_value());
  if (listener->processId == 0) {
    (void)earlier.value().killTree();
    GTEST_SKIP() << "this system does not name the owner of a listening socket";
  }
  ControllerLog log(paths_.controllerLog());
  HelperSupervisor supervisor(paths_, log, port_, {});
  supervisor.stopHelper();
  EXPECT_TRUE(earlier.value().waitFor(std::chrono::seconds(5)).has_value());
  EXPECT_FALSE(healthRunning(port_));
}

TEST_F(SupervisorTest, StopLeavesAnotherProgramOnThePortRunning) {
  // The same program from another folder is not the installed helper.
  const auto stranger = installHelper(scratch_.path() / "elsewhere");
  auto other = platform::startHiddenProcess({stranger, {"--port", std::to_string(port_)}, stranger.parent_path()});
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(waitUntil([&] { return healthRunning(port_); }, std::chrono::seconds(30)));

  ControllerLog log(paths_.controllerLog());
  HelperSupervisor supervisor(paths_, log, port_, {});
  supervisor.stopHelper();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(other.value().running());
  EXPECT_TRUE(healthRunning(port_));
  EXPECT_NE(logText().find("it was left running"), std::string::npos) << logText();
  (void)other.value().killTree();
  (void)other.value().wait();
}

TEST_F(SupervisorTest, MissingHelperIsAnErrorAndNothingStarts) {
  std::filesystem::remove(paths_.helper());
  ControllerLog log(paths_.controllerLog());
  HelperSupervisor supervisor(paths_, log, port_, {});
  Status started = supervisor.startHelper();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message.rfind("local helper not found: ", 0), 0U) << started.error().message;
  EXPECT_FALSE(std::filesystem::exists(paths_.helperPid()));
}

#ifndef _WIN32
// A helper that starts but never answers: the restart requested meanwhile is refused, and
// a tray that then fails to start ends the process it started.
TEST_F(SupervisorTest, SecondRestartIsRefusedAndAFailedTrayEndsItsOwnHelper) {
  std::filesystem::remove(paths_.helper());
  {
    std::ofstream script(paths_.helper());
    script << "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/silent.pid\"\nexec sleep 120\n";
  }
  std::filesystem::permissions(paths_.helper(), std::filesystem::perms::owner_all);
  ControllerLog log(paths_.controllerLog());
  HelperSupervisor supervisor(paths_, log, port_, {});
  supervisor.startInBackground();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(paths_.base / "silent.pid"); }, std::chrono::seconds(10)));
  EXPECT_TRUE(supervisor.busy());
  EXPECT_FALSE(supervisor.requestRestart());

  const auto pid = std::stoll(readAll(paths_.base / "silent.pid"));
  supervisor.abandonStart();
  EXPECT_FALSE(platform::processImagePath(pid).ok()) << "the silent helper was ended";
  EXPECT_FALSE(std::filesystem::exists(paths_.helperPid()));
}
#endif

} // namespace
} // namespace tovik::tray
