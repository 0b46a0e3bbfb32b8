#pragma once

#include "common/paths.hpp"
#include "platform/environment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The numpy reference's output, written by tests/reference/make_fixtures.py.
namespace tovik::recognition::testing {

inline std::filesystem::path fixtureDir() {
  const auto dir = platform::environmentVariable("TOVIK_RECOGNITION_FIXTURES");
  return pathFromUtf8(dir.value_or("fixtures"));
}

inline std::filesystem::path fixturePath(const std::string &name) {
  return fixtureDir() / pathFromUtf8(name);
}

struct Array {
  std::vector<std::size_t> shape;
  std::vector<float> values;
};

inline Array loadArray(const std::string &name) {
  Array a;
  std::ifstream manifestFile(fixturePath("manifest.json"));
  const auto manifest = nlohmann::json::parse(manifestFile, nullptr, false);
  if (manifest.is_discarded() || !manifest.contains(name)) {
    ADD_FAILURE() << "fixture " << name << " missing from " << fixtureDir();
    return a;
  }
  std::size_t count = 1;
  for (const auto &d : manifest[name]) {
    a.shape.push_back(d.get<std::size_t>());
    count *= a.shape.back();
  }
  a.values.resize(count);
  std::ifstream in(fixturePath(name + ".f32"), std::ios::binary);
  in.read(reinterpret_cast<char *>(a.values.data()), static_cast<std::streamsize>(count * sizeof(float)));
  EXPECT_TRUE(in.good()) << "cannot read fixture " << name;
  return a;
}

// Largest absolute difference; sizes must agree.
inline float maxAbsDiff(const std::vector<float> &a, const std::vector<float> &b) {
  EXPECT_EQ(a.size(), b.size());
  float worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  return worst;
}

} // namespace tovik::recognition::testing
