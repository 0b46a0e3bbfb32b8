#include "recognition/model_file.hpp"

#include "platform/files.hpp"
#include "platform/temp_dir.hpp"
#include "recognition/whisper_config.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tovik::recognition {
namespace {

// Writes the binary format by hand, so each test shows exactly the bytes it reads.
class Writer {
public:
  template <typename T> Writer &put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
    return *this;
  }
  Writer &str(const std::string &s) {
    put<std::uint16_t>(static_cast<std::uint16_t>(s.size() + 1));
    bytes += s;
    bytes += '\0';
    return *this;
  }
  // A variable in the layout of binary version 4 and later.
  Writer &variable(const std::string &name, std::vector<std::uint32_t> shape, std::uint8_t type,
                   const std::string &data) {
    str(name).put<std::uint8_t>(static_cast<std::uint8_t>(shape.size()));
    for (auto d : shape) {
      put(d);
    }
    put(type).put<std::uint32_t>(static_cast<std::uint32_t>(data.size()));
    bytes += data;
    return *this;
  }
  std::string bytes;
};

std::string floats(const std::vector<float> &values) {
  std::string s;
  for (float v : values) {
    s.append(reinterpret_cast<const char *>(&v), 4);
  }
  return s;
}

TEST(ModelFile, ReadsVariablesOfEveryTypeAndAliases) {
  Writer w;
  w.put<std::uint32_t>(6).str("WhisperSpec").put<std::uint32_t>(3).put<std::uint32_t>(5);
  w.variable("a/weight", {2}, 0, floats({1.5f, -2.0f}));
  w.variable("b/weight", {2}, 4, std::string("\x00\x3C\x00\xC0", 4)); // float16 1, -2
  w.variable("c/weight", {2}, 1, std::string("\x7F\x81", 2));         // int8 127, -127
  w.variable("c/weight_scale", {}, 0, floats({127.0f}));
  w.variable("heads", {}, 2, std::string("\x08\x00", 2));
  w.put<std::uint32_t>(1).str("d/weight").str("c/weight");

  auto file = parseModelFile(w.bytes);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->binaryVersion, 6U);
  EXPECT_EQ(file->spec, "WhisperSpec");
  EXPECT_EQ(file->specRevision, 3U);
  EXPECT_EQ(file->find("a/weight")->toFloat(), (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(file->find("b/weight")->toFloat(), (std::vector<float>{1.0f, -2.0f}));
  EXPECT_EQ(file->find("c/weight")->toFloat(), (std::vector<float>{127.0f, -127.0f}));
  EXPECT_EQ(file->find("heads")->scalar().value(), 8);
  // The alias is the same tensor, and brings the quantisation scale along.
  EXPECT_EQ(file->find("d/weight"), file->find("c/weight"));
  EXPECT_EQ(file->find("d/weight_scale"), file->find("c/weight_scale"));
  EXPECT_EQ(file->find("missing"), nullptr);
}

TEST(ModelFile, ReadsAFileTensorByTensorAndReleasesWhatWasRead) {
  Writer w;
  w.put<std::uint32_t>(6).str("WhisperSpec").put<std::uint32_t>(3).put<std::uint32_t>(2);
  // Large enough that tensors start past page and allocation boundaries.
  constexpr std::uint32_t kLargeSize = 40000;
  std::vector<float> large(kLargeSize);
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<float>(i);
  }
  w.variable("a/weight", {3}, 0, floats({1.0f, 2.0f, 3.0f}));
  w.variable("b/weight", {kLargeSize}, 0, floats(large));
  w.put<std::uint32_t>(1).str("c/weight").str("b/weight");
  auto dir = platform::makeTemporaryDirectory("tovik-model-file-test-");
  ASSERT_TRUE(dir.ok());
  const auto path = dir.value().path() / "model.bin";
  ASSERT_TRUE(platform::replaceFileAtomically(path, ".tmp-", w.bytes).ok());

  auto file = readModelFile(path);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->find("a/weight")->toFloat(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(file->find("c/weight")->toFloat(), large);
  // Released through its alias: the values are gone, the shape and the other tensors stay.
  file->release("c/weight");
  EXPECT_TRUE(file->find("b/weight")->bytes.empty());
  EXPECT_EQ(file->find("b/weight")->shape, (std::vector<std::size_t>{large.size()}));
  EXPECT_EQ(file->find("a/weight")->toFloat(), (std::vector<float>{1.0f, 2.0f, 3.0f}));

  const auto missing = readModelFile(dir.value().path() / "none.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("cannot open none.bin", 0), 0U) << missing.error().message;
}

TEST(ModelFile, ReadsOlderBinaryVersions) {
  // Version 1: no spec name, item width instead of a type, no aliases.
  Writer v1;
  v1.put<std::uint32_t>(1).put<std::uint32_t>(1);
  v1.str("x").put<std::uint8_t>(1).put<std::uint32_t>(2).put<std::uint8_t>(4).put<std::uint32_t>(2);
  v1.bytes += floats({3.0f, 4.0f});
  auto file = parseModelFile(v1.bytes);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->spec, "");
  EXPECT_EQ(file->specRevision, 1U);
  EXPECT_EQ(file->find("x")->toFloat(), (std::vector<float>{3.0f, 4.0f}));

  // Version 3: width-typed variables, then aliases.
  Writer v3;
  v3.put<std::uint32_t>(3).str("WhisperSpec").put<std::uint32_t>(2).put<std::uint32_t>(1);
  v3.str("q").put<std::uint8_t>(1).put<std::uint32_t>(3).put<std::uint8_t>(1).put<std::uint32_t>(3);
  v3.bytes += std::string("\x01\x02\xFF", 3);
  v3.put<std::uint32_t>(1).str("r").str("q");
  file = parseModelFile(v3.bytes);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->find("r")->type, DataType::int8);
  EXPECT_EQ(file->find("r")->toFloat(), (std::vector<float>{1.0f, 2.0f, -1.0f}));
}

TEST(ModelFile, RefusesDamagedOrUnknownFiles) {
  Writer future;
  future.put<std::uint32_t>(7);
  Writer badType;
  badType.put<std::uint32_t>(6).str("WhisperSpec").put<std::uint32_t>(3).put<std::uint32_t>(1);
  badType.variable("x", {1}, 9, "z");
  Writer wrongSize;
  wrongSize.put<std::uint32_t>(6).str("WhisperSpec").put<std::uint32_t>(3).put<std::uint32_t>(1);
  wrongSize.variable("x", {3}, 0, floats({1.0f}));
  Writer cut;
  cut.put<std::uint32_t>(6).str("WhisperSpec").put<std::uint32_t>(3).put<std::uint32_t>(1);
  cut.variable("x", {2}, 0, floats({1.0f, 2.0f}));
  cut.bytes.resize(cut.bytes.size() - 3);
  Writer huge;
  huge.put<std::uint32_t>(6).str("WhisperSpec").put<std::uint32_t>(3).put<std::uint32_t>(1);
  huge.variable("x", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0, "");

  const std::pair<std::string, std::string> cases[] = {
      {"", "model file is cut off at byte 0"},
      {future.bytes, "unsupported model binary version 7 (1 to 6 are read)"},
      {badType.bytes, "tensor x has unknown data type 9"},
      {wrongSize.bytes, "tensor x has 4 bytes for its shape of 3 float32 values"},
      {cut.bytes, "model file is cut off at byte 40"},
      {huge.bytes, "tensor x is larger than the model file"},
  };
  for (const auto &[bytes, message] : cases) {
    auto file = parseModelFile(bytes);
    ASSERT_FALSE(file.ok()) << message;
    EXPECT_EQ(file.error().message, message);
  }
}

TEST(ModelFile, ConvertsHalfFloats) {
  struct Case {
    std::uint16_t half;
    float value;
  };
  const Case cases[] = {{0x0000, 0.0f},     {0x3C00, 1.0f},          {0xC000, -2.0f},
                        {0x7BFF, 65504.0f}, {0x0001, 5.960464e-08f}, {0x3555, 0.333251953125f}};
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(halfToFloat(c.half), c.value) << c.half;
    EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
  }
  EXPECT_EQ(floatToHalf(1e9f), 0x7C00); // overflow goes to infinity
}

TEST(WhisperConfig, ReadsTheConverterFields) {
  auto config = parseWhisperConfig(R"({"suppress_ids": [1, 2], "suppress_ids_begin": [220, 50257],
      "lang_ids": [50259], "alignment_heads": [[3, 1], [4, 2]], "other": true})");
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->suppressIds, (std::vector<int>{1, 2}));
  EXPECT_EQ(config->suppressIdsBegin, (std::vector<int>{220, 50257}));
  EXPECT_EQ(config->langIds, (std::vector<int>{50259}));
  EXPECT_EQ(config->alignmentHeads, (std::vector<std::pair<int, int>>{{3, 1}, {4, 2}}));

  const std::pair<const char *, const char *> bad[] = {
      {"[1]", "model config is not a json object"},
      {"{", "model config is not a json object"},
      {R"({"suppress_ids": 3})", "config suppress_ids is not a list"},
      {R"({"lang_ids": ["en"]})", "config lang_ids holds a value that is not an integer"},
      {R"({"alignment_heads": [[1]]})", "config alignment_heads holds a value that is not a pair of integers"},
  };
  for (const auto &[json, message] : bad) {
    auto parsed = parseWhisperConfig(json);
    ASSERT_FALSE(parsed.ok()) << json;
    EXPECT_EQ(parsed.error().message, message);
  }
}

} // namespace
} // namespace tovik::recognition
