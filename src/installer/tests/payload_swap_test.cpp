#include "installer/extension_folder.hpp"
#include "installer/payload_swap.hpp"
#include "platform/files.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tovik::installer {
namespace {

namespace fs = std::filesystem;

void write(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path &file) {
  auto text = platform::readFilePrefix(file, 1 << 20);
  return text ? text.value() : "<missing>";
}

class PayloadSwapTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-swap-test-");
    ASSERT_TRUE(made.ok());
    root_ = std::move(made).value();
    payload_ = root_.path() / "payload";
    install_ = root_.path() / "share" / "Tovik-AI-Sayvo";
    write(payload_ / "ai_sayvo_server", "new helper");
    write(payload_ / "sayvo-extension" / "manifest.json", "new manifest");
    write(payload_ / "runtime-bundles" / "x.tar.gz", "never copied");
    write(payload_ / "setup-url.txt", "chrome://extensions/");
    write(install_ / "ai_sayvo_server", "old helper");
    write(install_ / "sayvo-extension" / "manifest.json", "old manifest");
    write(install_ / "sayvo-extension" / "only-old.js", "kept");
    write(install_ / "language-selection.txt", "de\n");
    write(install_ / "whisper-models" / "m" / "model.bin", "model");
  }

  // Nothing but the install directory itself beside it once the swap object is gone.
  void expectNoLeftovers() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(install_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Tovik-AI-Sayvo"});
  }

  void expectOldCopy() {
    EXPECT_EQ(read(install_ / "ai_sayvo_server"), "old helper");
    EXPECT_EQ(read(install_ / "sayvo-extension" / "manifest.json"), "old manifest");
    EXPECT_FALSE(fs::exists(install_ / "setup-url.txt"));
    EXPECT_EQ(read(install_ / "language-selection.txt"), "de\n");
  }

  platform::TemporaryDirectory root_;
  fs::path payload_;
  fs::path install_;
};

TEST_F(PayloadSwapTest, NewFilesReplaceOldOnesAndNothingElseIsTouched) {
  {
    PayloadSwap swap(payload_, install_, {"runtime", "runtime-bundles"});
    ASSERT_TRUE(swap.stage().ok());
    // Staged, not yet installed.
    EXPECT_EQ(read(install_ / "ai_sayvo_server"), "old helper");
    ASSERT_TRUE(swap.swap().ok());
  }
  EXPECT_EQ(read(install_ / "ai_sayvo_server"), "new helper");
  EXPECT_EQ(read(install_ / "sayvo-extension" / "manifest.json"), "new manifest");
  EXPECT_EQ(read(install_ / "sayvo-extension" / "only-old.js"), "kept");
  EXPECT_EQ(read(install_ / "setup-url.txt"), "chrome://extensions/");
  EXPECT_EQ(read(install_ / "language-selection.txt"), "de\n");
  EXPECT_EQ(read(install_ / "whisper-models" / "m" / "model.bin"), "model");
  EXPECT_FALSE(fs::exists(install_ / "runtime-bundles"));
  expectNoLeftovers();
}

TEST_F(PayloadSwapTest, AFailureAtAnyMoveLeavesThePreviousCopyWhole) {
  // The payload's items in order: ai_sayvo_server, sayvo-extension, setup-url.txt.
  for (const std::string failAt : {"ai_sayvo_server", "sayvo-extension", "setup-url.txt"}) {
    {
      PayloadSwap swap(payload_, install_, {"runtime-bundles"});
      ASSERT_TRUE(swap.stage().ok());
      swap.beforeMoveIn = [&](const fs::path &item) -> Status {
        if (item == failAt) {
          return Error{"injected failure"};
        }
        return {};
      };
      const Status swapped = swap.swap();
      ASSERT_FALSE(swapped.ok()) << failAt;
      EXPECT_EQ(swapped.error().message, "injected failure");
    }
    SCOPED_TRACE(failAt);
    expectOldCopy();
    expectNoLeftovers();
  }
}

TEST_F(PayloadSwapTest, AFailedCopyChangesNothing) {
  // A special file in an old folder cannot be copied into the staging folder.
  ASSERT_EQ(::mkfifo((install_ / "sayvo-extension" / "pipe").c_str(), 0600), 0);
  {
    PayloadSwap swap(payload_, install_, {"runtime-bundles"});
    const Status staged = swap.stage();
    ASSERT_FALSE(staged.ok());
    EXPECT_NE(staged.error().message.find("copy sayvo-extension"), std::string::npos) << staged.error().message;
  }
  expectOldCopy();
  expectNoLeftovers();
}

TEST(ExtensionFolder, EmptyingNeverFollowsALinkOutOfIt) {
  auto made = platform::makeTemporaryDirectory("tovik-extension-test-");
  ASSERT_TRUE(made.ok());
  const fs::path root = made.value().path();
  const fs::path folder = root / "Tovik AI Sayvo Extension";
  const fs::path outside = root / "Documents";
  write(outside / "precious.txt", "keep me");
  write(root / "source" / "manifest.json", "{}");
  write(root / "source" / "icons" / "icon16.png", "png");
  write(folder / "old.js", "old");
  write(folder / ".hidden", "hidden");
  write(folder / "sub" / "deep.txt", "deep");
  fs::create_directory_symlink(outside, folder / "link-to-documents");
  fs::create_directory_symlink(outside, folder / "sub" / "nested-link");
  fs::create_symlink(outside / "precious.txt", folder / "file-link");

  ASSERT_TRUE(refreshExtensionFolder(folder, root / "source").ok());

  EXPECT_EQ(read(outside / "precious.txt"), "keep me");
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"icons", "icons/icon16.png", "manifest.json"}));

  // The folder itself a link elsewhere: replaced by a real folder, the target untouched.
  fs::remove_all(folder);
  fs::create_directory_symlink(outside, folder);
  ASSERT_TRUE(refreshExtensionFolder(folder, root / "source").ok());
  EXPECT_FALSE(fs::is_symlink(folder));
  EXPECT_EQ(read(outside / "precious.txt"), "keep me");
  EXPECT_TRUE(fs::exists(folder / "manifest.json"));
}

} // namespace
} // namespace tovik::installer
