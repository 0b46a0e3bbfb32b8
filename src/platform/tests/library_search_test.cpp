#include "platform/library_search.hpp"
#include "platform/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tovik::platform {
namespace {

#ifdef _WIN32
// A library of a made-up name in the working folder, as one planted beside a program in the
// temporary folder would be: found by name before the restriction, never after it.
TEST(LibrarySearch, LibrariesByNameComeOnlyFromSystem32) {
  auto made = makeTemporaryDirectory("tovik-library-search-");
  ASSERT_TRUE(made.ok()) << made.error().message;
  const TemporaryDirectory dir = std::move(made).value();
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0U);
  const auto planted = dir.path() / L"tovik-planted-library.dll";
  std::filesystem::copy_file(std::filesystem::path(system) / L"version.dll", planted);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());

  HMODULE before = ::LoadLibraryW(L"tovik-planted-library.dll");
  EXPECT_NE(before, nullptr) << "the working folder is searched without the restriction";
  if (before != nullptr) {
    ::FreeLibrary(before);
  }
  restrictLibrarySearch();
  HMODULE after = ::LoadLibraryW(L"tovik-planted-library.dll");
  EXPECT_EQ(after, nullptr);
  if (after != nullptr) {
    ::FreeLibrary(after);
  }
  HMODULE fromSystem = ::LoadLibraryW(L"version.dll");
  EXPECT_NE(fromSystem, nullptr);
  if (fromSystem != nullptr) {
    ::FreeLibrary(fromSystem);
  }
  std::filesystem::current_path(previous);
}
#else
TEST(LibrarySearch, ChangesNothingHere) {
  restrictLibrarySearch();
  SUCCEED();
}
#endif

} // namespace
} // namespace tovik::platform
