#include "installer/update_choice.hpp"

#include <gtest/gtest.h>

namespace tovik::installer {
namespace {

int sign(std::strong_ordering order) {
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TEST(UpdateChoice, VersionsCompareAsSemanticVersions) {
  struct Case {
    const char *a;
    const char *b;
    int order;
  };
  const Case cases[] = {
      {"3.3.0-beta", "3.3.0", -1}, // a release is above its pre-releases
      {"3.2.0", "3.3.0-beta", -1},
      {"3.4.0", "3.3.0-beta", 1},
      {"3.3.0-beta", "3.3.0-beta", 0},
      {"v3.3.0", "3.3.0", 0},
      {"V3.3.0", "3.3.0", 0},
      {"3.3", "3.3.0", 0},
      {" 3.3.0\r\n", "3.3.0", 0},
      {"3.3.0+build.5", "3.3.0", 0},
      {"3.10.0", "3.9.0", 1}, // by number, not by text
      {"10.0.0", "9.9.9", 1},
      {"3.3.1", "3.3.0", 1},
      // The order semver.org lists, pair by pair.
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
  };
  for (const Case &c : cases) {
    const auto a = parseVersion(c.a);
    const auto b = parseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(sign(compareVersions(*a, *b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compareVersions(*b, *a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(UpdateChoice, TextThatIsNoVersionIsNone) {
  for (const char *text : {"", "v", "3..0", "3.x", ".3.0", "3.3.0.", "3.3.0-", "3.3.0-beta..1", "3.3.0-be ta", "three",
                           "-1.0", "3.3.0 extra", "99999999999999999999999.0"}) {
    EXPECT_FALSE(parseVersion(text)) << '"' << text << '"';
  }
}

TEST(UpdateChoice, TheInstalledVersionIsReadmesFirstLine) {
  struct Case {
    const char *readme;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"Tovik AI Sayvo v3.3.0-beta\n==========================\n\nOVERVIEW\n", "3.3.0-beta"},
      {"Tovik AI Sayvo 3.2.0\r\n", "3.2.0"}, // as the whole-update tests make a copy older
      {"\xEF\xBB\xBFTovik AI Sayvo v3.4.0\r\n", "3.4.0"},
      {"  Tovik AI Sayvo v3.4.0  ", "3.4.0"},
      {"Tovik AI Sayvo\nv3.4.0\n", std::nullopt},
      {"Tovik AI Sayvov3.4.0\n", std::nullopt},
      {"Tovik AI Sayvo v3.4.0 (beta)\n", std::nullopt},
      {"Other Product v3.4.0\n", std::nullopt},
      {"OVERVIEW\nTovik AI Sayvo v3.4.0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(versionFromReadme(c.readme), c.version) << '"' << c.readme << '"';
  }
}

TEST(UpdateChoice, PackageAgeAgainstTheInstalledVersion) {
  EXPECT_EQ(packageAge("3.2.0", "3.3.0-beta"), PackageAge::newer);
  EXPECT_EQ(packageAge("3.3.0-beta", "3.3.0-beta"), PackageAge::same);
  EXPECT_EQ(packageAge("3.3.0", "3.3.0-beta"), PackageAge::older);
  EXPECT_EQ(packageAge("9.0.0", "3.3.0-beta"), PackageAge::older);
  EXPECT_EQ(packageAge(std::nullopt, "3.3.0-beta"), PackageAge::unknown);
  EXPECT_EQ(packageAge("garbled", "3.3.0-beta"), PackageAge::unknown);
}

// Who started it, against the package's age: a person is always asked, a script never, and
// the updater never installs an older package.
TEST(UpdateChoice, DecisionTable) {
  struct Case {
    UpdateStart start;
    PackageAge age;
    UpdateStep step;
  };
  const Case cases[] = {
      {UpdateStart::byHand, PackageAge::older, UpdateStep::ask},
      {UpdateStart::byHand, PackageAge::same, UpdateStep::ask},
      {UpdateStart::byHand, PackageAge::newer, UpdateStep::ask},
      {UpdateStart::byHand, PackageAge::unknown, UpdateStep::ask},
      {UpdateStart::byUpdater, PackageAge::older, UpdateStep::refuse},
      {UpdateStart::byUpdater, PackageAge::same, UpdateStep::proceed},
      {UpdateStart::byUpdater, PackageAge::newer, UpdateStep::proceed},
      {UpdateStart::byUpdater, PackageAge::unknown, UpdateStep::proceed},
      {UpdateStart::silent, PackageAge::older, UpdateStep::proceed},
      {UpdateStart::silent, PackageAge::same, UpdateStep::proceed},
      {UpdateStart::silent, PackageAge::newer, UpdateStep::proceed},
      {UpdateStart::silent, PackageAge::unknown, UpdateStep::proceed},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(updateStep(c.start, c.age), c.step)
        << "start " << static_cast<int>(c.start) << ", age " << static_cast<int>(c.age);
  }
}

TEST(UpdateChoice, TheUpdatePromptNamesBothVersions) {
  const Prompt newer = updatePrompt("3.2.0", "3.3.0-beta", PackageAge::newer);
  EXPECT_EQ(newer.text, "Update Tovik AI Sayvo from v3.2.0 to v3.3.0-beta?\nClick Update to continue.");
  EXPECT_EQ(newer.accept, "Update");
  EXPECT_TRUE(newer.acceptIsDefault);

  const Prompt older = updatePrompt("9.0.0", "3.3.0-beta", PackageAge::older);
  EXPECT_EQ(older.text, "Tovik AI Sayvo v9.0.0 is installed. This package is older: v3.3.0-beta.\nClick Update to go "
                        "back to v3.3.0-beta, or Cancel to keep v9.0.0.");
  EXPECT_FALSE(older.acceptIsDefault); // Enter keeps the newer version

  EXPECT_EQ(updatePrompt("3.3.0-beta", "3.3.0-beta", PackageAge::same).text,
            "Tovik AI Sayvo v3.3.0-beta is already installed.\nClick Update to install it again.");
  EXPECT_EQ(updatePrompt(std::nullopt, "3.3.0-beta", PackageAge::unknown).text,
            "Update the installed Tovik AI Sayvo to v3.3.0-beta?\nClick Update to continue.");
  EXPECT_EQ(installPrompt("3.3.0-beta").text,
            "Tovik AI Sayvo v3.3.0-beta is ready to install.\nClick Install to continue.");
  EXPECT_EQ(installPrompt("3.3.0-beta").accept, "Install");
}

} // namespace
} // namespace tovik::installer
