#include "recognition/audio_bounds.hpp"
#include "recognition/log_mel.hpp"
#include "recognition/resampler.hpp"
#include "recognition/wav_reader.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tovik::recognition {
namespace {

using testing::loadArray;
using testing::maxAbsDiff;

void put16(std::string &s, unsigned v) {
  s += static_cast<char>(v & 0xFFU);
  s += static_cast<char>((v >> 8U) & 0xFFU);
}
void put32(std::string &s, std::uint32_t v) {
  put16(s, v & 0xFFFFU);
  put16(s, v >> 16U);
}

std::string wav(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, const std::string &data,
                bool extensible = false) {
  std::string fmt;
  put16(fmt, extensible ? 0xFFFEU : tag);
  put16(fmt, channels);
  put32(fmt, rate);
  put32(fmt, rate * channels * bits / 8);
  put16(fmt, channels * bits / 8);
  put16(fmt, bits);
  if (extensible) {
    put16(fmt, 22);
    put16(fmt, bits);
    put32(fmt, 0);
    put16(fmt, tag);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  out += "WAVE";
  out += "LIST";
  put32(out, 3);
  out += std::string("abc\0", 4); // an odd-sized chunk with its pad byte, to be skipped
  out += "fmt ";
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out += fmt;
  out += "data";
  put32(out, static_cast<std::uint32_t>(data.size()));
  return out + data;
}

TEST(WavReader, DecodesEverySampleFormatAndMixesChannels) {
  struct Case {
    const char *name;
    unsigned tag;
    unsigned channels;
    unsigned bits;
    std::string data;
    std::vector<float> expected;
    bool extensible = false;
  };
  const float f1 = 0.25f;
  const float f2 = -0.75f;
  std::string floats(8, '\0');
  std::memcpy(floats.data(), &f1, 4);
  std::memcpy(floats.data() + 4, &f2, 4);
  const Case cases[] = {
      {"u8", 1, 1, 8, std::string("\x80\xC0\x00", 3), {0.0f, 0.5f, -1.0f}},
      {"s16", 1, 1, 16, std::string("\x00\x40\x00\x80", 4), {0.5f, -1.0f}},
      {"s24", 1, 1, 24, std::string("\x00\x00\x40\x00\x00\xC0", 6), {0.5f, -0.5f}},
      {"s32", 1, 1, 32, std::string("\x00\x00\x00\x40", 4), {0.5f}},
      {"f32", 3, 1, 32, floats, {0.25f, -0.75f}},
      {"f32 stereo", 3, 2, 32, floats, {-0.25f}},
      {"s16 extensible", 1, 1, 16, std::string("\x00\x40", 2), {0.5f}, true},
      {"cut off data", 1, 2, 16, std::string("\x00\x40\x00\x40\x00", 5), {0.5f}},
  };
  for (const auto &c : cases) {
    auto audio = parseWav(wav(c.tag, c.channels, 22050, c.bits, c.data, c.extensible));
    ASSERT_TRUE(audio.ok()) << c.name << ": " << audio.error().message;
    EXPECT_EQ(audio->sampleRate, 22050U) << c.name;
    ASSERT_EQ(audio->samples.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(audio->samples[i], c.expected[i], 1e-6) << c.name << " sample " << i;
    }
  }
}

TEST(WavReader, RefusesWhatItCannotRead) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"", "not a wav file"},
      {"ID3\x03 some mp3 data here", "not a wav file"},
      {wav(2, 1, 16000, 4, "xx"), "unsupported wav encoding 2 (only pcm and float are read)"},
      {wav(1, 1, 16000, 12, "xx"), "unsupported wav sample size of 12 bits"},
      {wav(3, 1, 16000, 64, "xx"), "unsupported wav sample size of 64 bits"},
      {wav(1, 0, 16000, 16, "xx"), "wav file has no channels"},
      {wav(1, 1, 0, 16, "xx"), "wav file has a sample rate of 0"},
      {std::string("RIFF\0\0\0\0WAVEdata\2\0\0\0xx", 22), "wav data comes before its format"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "wav file has no format chunk"},
  };
  for (const auto &c : cases) {
    auto audio = parseWav(c.bytes);
    ASSERT_FALSE(audio.ok()) << c.message;
    EXPECT_EQ(audio.error().message, c.message);
  }
  auto missing = readWavFile("no-such-file.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("cannot read no-such-file.wav: ", 0), 0U) << missing.error().message;
}

TEST(WavReader, ReadsTheLayoutFromTheHeadersAlone) {
  // A header that announces far more data than follows counts only the whole frames present.
  std::string claimsMore = wav(1, 2, 44100, 16, std::string(10, '\0'));
  claimsMore.replace(claimsMore.size() - 14, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  auto layout = readWavLayout(claimsMore);
  ASSERT_TRUE(layout.ok()) << layout.error().message;
  EXPECT_EQ(layout->sampleRate, 44100U);
  EXPECT_EQ(layout->channels, 2U);
  EXPECT_EQ(layout->frames, 2U);
  auto notWav = readWavLayout("ID3\x03 some mp3 data here");
  ASSERT_FALSE(notWav.ok());
  EXPECT_EQ(notWav.error().message, "not a wav file");
}

TEST(AudioBounds, RefuseRatesNoMicrophoneRecordsAndLongerThanADictation) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
    AudioFault fault;
    const char *message;
  };
  const Case cases[] = {
      {1, 200, AudioFault::sampleRate, "audio sample rate of 1 Hz is outside 8000-192000 Hz"},
      {7999, 1, AudioFault::sampleRate, "audio sample rate of 7999 Hz is outside 8000-192000 Hz"},
      {192001, 1, AudioFault::sampleRate, "audio sample rate of 192001 Hz is outside 8000-192000 Hz"},
      {8000, 0, AudioFault::none, ""},
      {16000, std::size_t{16000} * 360, AudioFault::none, ""},
      {16000, std::size_t{16000} * 360 + 1, AudioFault::tooLong, "audio is longer than 360 s"},
      {192000, std::size_t{192000} * 360, AudioFault::none, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dictationAudioFault(c.rate, c.frames), c.fault) << c.rate << " " << c.frames;
    const Status checked = checkDictationAudio(c.rate, c.frames);
    EXPECT_EQ(checked.ok() ? std::string() : checked.error().message, c.message);
  }
}

// Amplitude of one frequency in a signal, by correlation.
double toneAmplitude(const std::vector<float> &x, double hz, double rate) {
  double re = 0;
  double im = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(a);
    im += x[i] * std::sin(a);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(x.size());
}

std::vector<float> tone(double hz, double rate, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return x;
}

TEST(Resampler, KeepsThePassBandAndRemovesWhatWouldAlias) {
  struct Case {
    std::uint32_t from;
    double hz;
    double expectedAmplitude;
    double tolerance;
  };
  const Case cases[] = {
      {44100, 1000, 0.5, 0.005},                           // in band: kept
      {48000, 3000, 0.5, 0.005}, {8000, 1000, 0.5, 0.005}, // up-sampling
      {22050, 7000, 0.5, 0.01},                            // near the edge of the band
      {48000, 12000, 0.0, 1e-3},                           // above 8 kHz: must not fold back to 4 kHz
      {44100, 15000, 0.0, 1e-3},
  };
  for (const auto &c : cases) {
    const auto out = resample(tone(c.hz, c.from, 1.0), c.from, 16000);
    EXPECT_EQ(out.size(), 16000U) << c.from;
    // Measure away from the edges, where the signal starts abruptly.
    const std::vector<float> middle(out.begin() + 1000, out.end() - 1000);
    const double folded = c.hz > 8000 ? 16000 - c.hz : c.hz;
    EXPECT_NEAR(toneAmplitude(middle, folded, 16000), c.expectedAmplitude, c.tolerance) << c.from << " " << c.hz;
  }
  const std::vector<float> same = {0.1f, 0.2f};
  EXPECT_EQ(resample(same, 16000, 16000), same);
}

TEST(LogMel, MatchesTheReference) {
  const auto filters = loadArray("mel_filters");
  EXPECT_LT(maxAbsDiff(melFilters(), filters.values), 1e-6f);
  for (const std::string name : {"speech", "short", "silence"}) {
    auto audio = readWavFile(testing::fixturePath(name + ".wav"));
    ASSERT_TRUE(audio.ok()) << audio.error().message;
    const auto mel = logMelSpectrogram(audio->samples);
    const auto expected = loadArray(name + "_mel");
    ASSERT_EQ(expected.shape.size(), 2U);
    EXPECT_EQ(mel.frames, expected.shape[1]) << name;
    // float32 products against a float64 FFT: 1e-3 in a range of about 2.5
    EXPECT_LT(maxAbsDiff(mel.values, expected.values), 1e-3f) << name;
  }
}

TEST(LogMel, WindowsArePaddedWithZerosInTheLogMelDomain) {
  LogMel mel;
  mel.frames = 2;
  mel.values.resize(kMelBins * 2, 1.5f);
  const auto window = melWindow(mel, 1, 3);
  ASSERT_EQ(window.size(), kMelBins * 3);
  EXPECT_EQ(window[0], 1.5f);
  EXPECT_EQ(window[1], 0.0f);
  EXPECT_EQ(window[2], 0.0f);
  EXPECT_EQ(melWindow(mel, 5, 3), std::vector<float>(kMelBins * 3, 0.0f));
}

} // namespace
} // namespace tovik::recognition
