#include "recognition/wav_reader.hpp"

#include "recognition/file_bytes.hpp"

#include <array>
#include <cstring>
#include <string>

namespace tovik::recognition {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Largest file read whole; a dictation upload is far smaller.
constexpr std::uintmax_t kMaxWavBytes = std::uintmax_t{1} << 31;

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8U |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16U |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24U;
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8U);
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bits = 0;
};

Result<Format> parseFormat(std::string_view chunk) {
  if (chunk.size() < 16) {
    return Error{"wav format chunk is too short"};
  }
  Format f{le16(chunk, 0), le16(chunk, 2), le32(chunk, 4), le16(chunk, 12), le16(chunk, 14)};
  if (f.tag == kFormatExtensible) {
    if (chunk.size() < 40) {
      return Error{"wav extensible format chunk is too short"};
    }
    // The sub-format GUID's first two bytes carry the plain format tag; the rest is fixed.
    static constexpr std::array<unsigned char, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (std::memcmp(chunk.data() + 26, kGuidTail.data(), kGuidTail.size()) != 0) {
      return Error{"unsupported wav sub-format"};
    }
    f.tag = le16(chunk, 24);
  }
  if (f.tag != kFormatPcm && f.tag != kFormatFloat) {
    return Error{"unsupported wav encoding " + std::to_string(f.tag) + " (only pcm and float are read)"};
  }
  const bool bitsOk =
      f.tag == kFormatPcm ? (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32) : f.bits == 32;
  if (!bitsOk) {
    return Error{"unsupported wav sample size of " + std::to_string(f.bits) + " bits"};
  }
  if (f.channels == 0) {
    return Error{"wav file has no channels"};
  }
  if (f.sampleRate == 0) {
    return Error{"wav file has a sample rate of 0"};
  }
  if (f.blockAlign != f.channels * (f.bits / 8U)) {
    return Error{"wav block size does not match its channels and sample size"};
  }
  return f;
}

float decodeSample(const Format &f, const char *p) {
  const auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  switch (f.bits) {
  case 8:
    return (static_cast<float>(byte(0)) - 128.0f) / 128.0f;
  case 16:
    return static_cast<float>(static_cast<std::int16_t>(byte(0) | byte(1) << 8U)) / 32768.0f;
  case 24: {
    const std::uint32_t raw = byte(0) << 8U | byte(1) << 16U | byte(2) << 24U;
    return static_cast<float>(static_cast<std::int32_t>(raw) / 256) / 8388608.0f;
  }
  default: {
    const std::uint32_t raw = byte(0) | byte(1) << 8U | byte(2) << 16U | byte(3) << 24U;
    if (f.tag == kFormatFloat) {
      float value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
    return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(raw)) / 2147483648.0);
  }
  }
}

// Where the samples are: the format and the whole frames of the data chunk.
struct DataChunk {
  Format format;
  std::string_view frames;
  std::uint32_t announced = 0;
};

Result<DataChunk> findData(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return Error{"not a wav file"};
  }
  Format format;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::size_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    const std::size_t available = bytes.size() - body;
    if (id == "fmt ") {
      if (size > available) {
        return Error{"wav format chunk is cut off"};
      }
      auto parsed = parseFormat(bytes.substr(body, size));
      if (!parsed) {
        return parsed.error();
      }
      format = parsed.value();
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        return Error{"wav data comes before its format"};
      }
      const std::size_t frameBytes = format.blockAlign;
      const std::size_t frames = std::min(size, available) / frameBytes;
      return DataChunk{format, bytes.substr(body, frames * frameBytes), static_cast<std::uint32_t>(size)};
    }
    if (size > available) {
      break;
    }
    at = body + size + (size & 1U); // chunks are padded to even sizes
  }
  return Error{haveFormat ? "wav file has no data chunk" : "wav file has no format chunk"};
}

} // namespace

Result<WavLayout> readWavLayout(std::string_view bytes) {
  auto data = findData(bytes);
  if (!data) {
    return data.error();
  }
  return WavLayout{data->format.sampleRate,
                   data->format.channels,
                   data->frames.size() / data->format.blockAlign,
                   static_cast<std::size_t>(data->frames.data() - bytes.data()),
                   data->format.blockAlign,
                   data->announced};
}

Result<Audio> parseWav(std::string_view bytes) {
  auto data = findData(bytes);
  if (!data) {
    return data.error();
  }
  const Format &format = data->format;
  const std::size_t frameBytes = format.blockAlign;
  const std::size_t frames = data->frames.size() / frameBytes;
  Audio audio{std::vector<float>(frames), format.sampleRate};
  const std::size_t sampleBytes = format.bits / 8U;
  const float scale = 1.0f / static_cast<float>(format.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const char *frame = data->frames.data() + i * frameBytes;
    float sum = 0;
    for (std::size_t c = 0; c < format.channels; ++c) {
      sum += decodeSample(format, frame + c * sampleBytes);
    }
    audio.samples[i] = sum * scale;
  }
  return audio;
}

Result<Audio> readWavFile(const std::filesystem::path &file) {
  auto bytes = readWholeFile(file, kMaxWavBytes);
  if (!bytes) {
    return bytes.error();
  }
  return parseWav(bytes.value());
}

} // namespace tovik::recognition
