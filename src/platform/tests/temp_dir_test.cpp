#include "platform/temp_dir.hpp"

#include "platform/known_folders.hpp"
#include "platform/private_directory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <set>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <winioctl.h>
#endif

namespace tovik::platform {
namespace {

#ifdef _WIN32
// A directory junction at `link` to `target`, made the way mklink /J makes one: an empty
// folder given a mount-point reparse point. False when the system cannot (Wine 8).
bool makeLinkToFolder(const std::filesystem::path &target, const std::filesystem::path &link) {
  if (::CreateDirectoryW(link.c_str(), nullptr) == FALSE) {
    return false;
  }
  HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The mount-point layout of REPARSE_DATA_BUFFER (ntifs.h): names in one buffer, the
  // substitute name first (NT form), then the print name, each ended by a null.
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
  const std::wstring print = std::filesystem::absolute(target).wstring();
  std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&buffer](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<unsigned char>(value & 0xFFU);
    buffer[at + 1] = static_cast<unsigned char>((value >> 8U) & 0xFFU);
  };
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, buffer.size() - 8);    // ReparseDataLength
  put16(8, 0);                    // SubstituteNameOffset
  put16(10, substituteBytes);     // SubstituteNameLength
  put16(12, substituteBytes + 2); // PrintNameOffset
  put16(14, printBytes);          // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), substituteBytes + 2);
  std::memcpy(buffer.data() + 16 + substituteBytes + 2, print.c_str(), printBytes + 2);
  DWORD returned = 0;
  const BOOL made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
  ::CloseHandle(folder);
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return made != FALSE && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
#else
bool makeLinkToFolder(const std::filesystem::path &target, const std::filesystem::path &link) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  return !error;
}
#endif

TEST(TempDir, NamesArePrefixPlusDecimalAndUnique) {
  auto parent = temporaryDirectory();
  ASSERT_TRUE(parent.ok());
  std::set<std::filesystem::path> seen;
  std::vector<TemporaryDirectory> dirs;
  for (int i = 0; i < 20; ++i) {
    auto made = createUniqueDirectory(parent.value(), "tovik-unique-", 10000);
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string name = made.value().filename().string();
    ASSERT_TRUE(name.starts_with("tovik-unique-"));
    const std::string number = name.substr(13);
    ASSERT_FALSE(number.empty());
    EXPECT_TRUE(number == "0" || number.front() != '0') << name;
    EXPECT_LE(std::stoull(number), 0xFFFFFFFFULL);
    EXPECT_TRUE(seen.insert(made.value()).second);
    dirs.emplace_back(made.value());
  }
}

#ifndef _WIN32
// A shared /tmp: the folder is the user's alone from the moment it exists, and an entry of
// another user (root's /) is told apart from the user's own.
TEST(TempDir, FoldersAreOwnerOnlyAndOwnershipIsRead) {
  auto made = makeTemporaryDirectory("tovik-private-");
  ASSERT_TRUE(made.ok()) << made.error().message;
  const auto mode = std::filesystem::status(made.value().path()).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_TRUE(isOwnedByCurrentUser(made.value().path()));
  EXPECT_FALSE(isOwnedByCurrentUser(made.value().path() / "missing"));
  auto again = createPrivateDirectory(made.value().path());
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value());
  EXPECT_EQ(isOwnedByCurrentUser("/"), ::geteuid() == 0);
}
#endif

TEST(TempDir, FailsAfterTriesWhenParentIsMissing) {
  auto parent = temporaryDirectory();
  ASSERT_TRUE(parent.ok());
  auto made = createUniqueDirectory(parent.value() / "tovik-no-such-parent-dir" / "deeper", "x-", 10);
  EXPECT_FALSE(made.ok());
}

TEST(TempDir, RemovalTakesReadOnlyFilesAndNestedFolders) {
  auto made = makeTemporaryDirectory("tovik-remove-test-");
  ASSERT_TRUE(made.ok());
  std::filesystem::path root;
  {
    TemporaryDirectory dir = std::move(made).value();
    root = dir.path();
    std::filesystem::create_directories(root / "a" / "b");
    const auto file = root / "a" / "b" / "locked.txt";
    std::ofstream(file) << "data";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(removeTree(root).ok()); // already gone: no error
}

// A link inside a folder being removed goes as a link: what it points at stays.
TEST(TempDir, RemovalNeverEntersALinkToAFolder) {
  auto made = makeTemporaryDirectory("tovik-remove-link-test-");
  ASSERT_TRUE(made.ok());
  const TemporaryDirectory base = std::move(made).value();
  const auto outside = base.path() / "outside";
  const auto tree = base.path() / "tree";
  std::filesystem::create_directories(outside / "deeper");
  std::ofstream(outside / "deeper" / "keep.txt") << "keep";
  std::filesystem::create_directories(tree / "sub");
  std::ofstream(tree / "sub" / "file.txt") << "go";
  if (!makeLinkToFolder(outside, tree / "sub" / "link")) {
    GTEST_SKIP() << "this system cannot make a link to a folder";
  }
  ASSERT_TRUE(std::filesystem::exists(tree / "sub" / "link" / "deeper" / "keep.txt"));
  EXPECT_TRUE(removeTree(tree).ok());
  EXPECT_FALSE(std::filesystem::exists(tree));
  EXPECT_TRUE(std::filesystem::exists(outside / "deeper" / "keep.txt"));
}

} // namespace
} // namespace tovik::platform
