#include "settings/language_file.hpp"

#include "common/languages.hpp"
#include "platform/files.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik {
namespace {

TEST(LanguageFile, ParsesContent) {
  struct Case {
    std::string_view content;
    std::string_view code;
  };
  const Case cases[] = {
      {"DE\r\n", "de"},
      {"fr\n", "fr"},
      {"  auto  ", "auto"},
      {"AUTO\n", "auto"},
      {"xx\n", "en"},
      {"", "en"},
      {"e n", "en"},
      {"zh", "zh"},
      {"\xEF\xBB\xBF"
       "de\r\n",
       "en"},                                      // a byte-order mark is not part of the format
      {"de                             x", "en"},  // 32 characters that are not a code
      {"de                              x", "de"}, // the 33rd character is never looked at
      {"\xFF\xFE", "en"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(parseLanguageSelection(c.content), c.code) << c.content;
  }
}

class LanguageFileOnDisk : public testing::Test {
protected:
  void SetUp() override {
    auto made = platform::makeTemporaryDirectory("tovik-language-test-");
    ASSERT_TRUE(made.ok()) << made.error().message;
    dir_ = std::move(made).value();
    file_ = dir_.path() / std::string(kLanguageSelectionFileName);
  }

  [[nodiscard]] std::string content() const {
    auto read = platform::readFilePrefix(file_, 1024);
    return read.ok() ? read.value() : "<unreadable>";
  }

  [[nodiscard]] std::vector<std::string> strayTemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename() != std::string(kLanguageSelectionFileName)) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  platform::TemporaryDirectory dir_;
  std::filesystem::path file_;
};

TEST_F(LanguageFileOnDisk, MissingFileReadsAsEnglish) {
  EXPECT_EQ(readLanguageSelection(file_), "en");
}

TEST_F(LanguageFileOnDisk, WritesBothLineEndsAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(saveLanguageSelection(file_, "fr", LineEnd::crLf).ok());
  EXPECT_EQ(content(), "fr\r\n");
  EXPECT_EQ(readLanguageSelection(file_), "fr");
  ASSERT_TRUE(saveLanguageSelection(file_, "auto", LineEnd::lf).ok());
  EXPECT_EQ(content(), "auto\n");
  EXPECT_EQ(readLanguageSelection(file_), "auto");
  EXPECT_TRUE(strayTemporaryFiles().empty());
}

TEST_F(LanguageFileOnDisk, FailedReplacementKeepsOldFileAndCleansUp) {
  ASSERT_TRUE(saveLanguageSelection(file_, "de", LineEnd::lf).ok());
  // A folder in the way of the target makes the rename fail on every platform.
  const auto blocked = dir_.path() / "blocked";
  std::filesystem::create_directories(blocked / "inside");
  Status status = saveLanguageSelection(blocked, "fr", LineEnd::lf);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.error().message.empty());
  EXPECT_EQ(content(), "de\n");
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
  for (const auto &name : strayTemporaryFiles()) {
    EXPECT_EQ(name, "blocked");
  }
}

TEST_F(LanguageFileOnDisk, MissingFolderIsAnError) {
  Status status = saveLanguageSelection(dir_.path() / "absent" / "language-selection.txt", "fr", LineEnd::lf);
  EXPECT_FALSE(status.ok());
}

TEST_F(LanguageFileOnDisk, ConcurrentWritersNeverExposeAPartialFile) {
  ASSERT_TRUE(saveLanguageSelection(file_, "en", LineEnd::crLf).ok());
  const std::vector<std::string> codes = {"de", "auto", "fr", "ja", "zh", "pt"};
  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  std::atomic<int> failedWrites{0};
  std::mutex firstFailureLock;
  std::string firstFailure;
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i) {
        const auto &code = codes[(w + static_cast<std::size_t>(i)) % codes.size()];
        Status saved = saveLanguageSelection(file_, code, w % 2 == 0 ? LineEnd::crLf : LineEnd::lf);
        if (!saved.ok()) {
          ++failedWrites;
          const std::lock_guard<std::mutex> guard(firstFailureLock);
          if (firstFailure.empty()) {
            firstFailure = saved.error().message;
          }
        }
      }
    });
  }
  std::thread reader([&] {
    while (!stop) {
      auto read = platform::readFilePrefix(file_, 64);
      if (!read.ok()) {
        continue; // between unlink and rename some platforms briefly report the file missing
      }
      const std::string &text = read.value();
      std::string_view body = text;
      if (body.ends_with("\r\n")) {
        body.remove_suffix(2);
      } else if (body.ends_with("\n")) {
        body.remove_suffix(1);
      } else {
        ++badReads;
        continue;
      }
      if (!isLanguageChoice(body)) {
        ++badReads;
      }
    }
  });
  for (auto &t : threads) {
    t.join();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_EQ(failedWrites.load(), 0) << firstFailure;
  EXPECT_TRUE(strayTemporaryFiles().empty());
}

} // namespace
} // namespace tovik
