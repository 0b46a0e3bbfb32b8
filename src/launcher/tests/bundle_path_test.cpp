#include "launcher/bundle_path.hpp"

#include <gtest/gtest.h>

namespace tovik::launcher {
namespace {

struct CleanCase {
  const char *input;
  char separator;
  const char *expected;
};

TEST(CleanPath, NormalisesLexically) {
  const CleanCase cases[] = {
      {"a/b/c", '/', "a/b/c"},
      {"a\\b\\c", '/', "a/b/c"},
      {"a/b\\c", '\\', "a\\b\\c"},
      {"a//b///c/", '/', "a/b/c"},
      {"a/./b/.", '/', "a/b"},
      {"a/b/../c", '/', "a/c"},
      {"a/../../x", '/', "../x"},
      {"../x", '/', "../x"},
      {"/../x", '/', "/x"},
      {"/tmp/d/", '/', "/tmp/d"},
      {"./", '/', "."},
      {"", '/', "."},
      {"/", '/', "/"},
      {"C:\\Users\\me\\Temp\\", '\\', "C:\\Users\\me\\Temp"},
      {"C:/Users/me/../you", '\\', "C:\\Users\\you"},
      {"C:\\..\\x", '\\', "C:\\x"},
      {"\\\\server\\share\\a\\..\\..\\b", '\\', "\\\\server\\share\\b"},
      {"C:", '\\', "C:."},
  };
  for (const CleanCase &c : cases) {
    EXPECT_EQ(cleanPath(c.input, c.separator), c.expected) << c.input << " with " << c.separator;
  }
}

struct TargetCase {
  const char *name;
  const char *expected; // nullptr: rejected
};

TEST(BundleDestination, AcceptsOnlyTargetsInsideTheDestination) {
  const TargetCase posix[] = {
      {"payload/a.txt", "/tmp/Tovik-AI-Sayvo-Installer-12/payload/a.txt"},
      {"payload\\a.txt", "/tmp/Tovik-AI-Sayvo-Installer-12/payload/a.txt"},
      {"./", "/tmp/Tovik-AI-Sayvo-Installer-12"},
      {"payload/../x", "/tmp/Tovik-AI-Sayvo-Installer-12/x"},
      {"/abs/x", "/tmp/Tovik-AI-Sayvo-Installer-12/abs/x"},
      {"../x", nullptr},
      {"..\\x", nullptr},
      {"payload/../../x", nullptr},
      {"../Tovik-AI-Sayvo-Installer-123/x", nullptr},
      {"../Tovik-AI-Sayvo-Installer-12", "/tmp/Tovik-AI-Sayvo-Installer-12"},
      {"../tovik-ai-sayvo-installer-12/x", nullptr},
      {"bad\xff.txt", nullptr},
      {"\xc0\xaf..", nullptr},
  };
  const BundleDestination linux("/tmp//Tovik-AI-Sayvo-Installer-12/", '/');
  EXPECT_EQ(linux.prefix(), "/tmp/Tovik-AI-Sayvo-Installer-12/");
  for (const TargetCase &c : posix) {
    const auto got = linux.target(c.name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.name << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<rejected>"), c.expected) << c.name;
    }
  }
  EXPECT_FALSE(linux.target(std::string_view("a\0b", 3)).has_value());
  EXPECT_EQ(linux.target("caf\xc3\xa9/\xe6\x97\xa5.txt").value_or(""),
            "/tmp/Tovik-AI-Sayvo-Installer-12/caf\xc3\xa9/\xe6\x97\xa5.txt");

  const BundleDestination windows("C:/Users/me/AppData/Local/Temp/Tovik-AI-Sayvo-Installer-12", '\\');
  EXPECT_EQ(windows.prefix(), "C:\\Users\\me\\AppData\\Local\\Temp\\Tovik-AI-Sayvo-Installer-12\\");
  EXPECT_EQ(windows.target("payload/a.txt").value_or(""),
            "C:\\Users\\me\\AppData\\Local\\Temp\\Tovik-AI-Sayvo-Installer-12\\payload\\a.txt");
  EXPECT_EQ(windows.target("payload\\a.txt"), windows.target("payload/a.txt"));
  EXPECT_FALSE(windows.target("../Tovik-AI-Sayvo-Installer-123/x").has_value());
  // Byte-wise and case-sensitive, although Windows itself would not mind the case.
  EXPECT_FALSE(windows.target("../TOVIK-AI-SAYVO-INSTALLER-12/x").has_value());

  const BundleDestination root("/", '/');
  EXPECT_EQ(root.prefix(), "/");
  EXPECT_EQ(root.target("x").value_or(""), "/x");
}

} // namespace
} // namespace tovik::launcher
