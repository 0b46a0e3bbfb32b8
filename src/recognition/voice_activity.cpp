#include "recognition/voice_activity.hpp"

#include "recognition/file_bytes.hpp"
#include "recognition/math/gemm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovik::recognition {

namespace {

constexpr std::size_t kFilterLength = 256; // STFT as a convolution: 256 taps, hop 128
constexpr std::size_t kHop = 128;
constexpr std::size_t kBins = kFilterLength / 2 + 1;
constexpr std::size_t kReflectPad = (kFilterLength - kHop) / 2;
constexpr std::size_t kFramesPerWindow = (kVadContext + kVadWindow + kReflectPad - kFilterLength) / kHop + 1;
constexpr std::size_t kHidden = 128;
constexpr std::array<std::size_t, 4> kStrides = {1, 2, 2, 1};

struct Tensor {
  std::vector<std::size_t> shape;
  std::vector<float> values;
};

class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool u32(std::uint32_t &out) {
    if (bytes_.size() - at_ < 4) {
      return false;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes_.data() + at_);
    out = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    at_ += 4;
    return true;
  }

  bool text(std::size_t n, std::string &out) {
    if (bytes_.size() - at_ < n) {
      return false;
    }
    out.assign(bytes_.substr(at_, n));
    at_ += n;
    return true;
  }

  bool floats(std::size_t n, std::vector<float> &out) {
    if ((bytes_.size() - at_) / 4 < n) {
      return false;
    }
    out.resize(n);
    for (auto &v : out) {
      std::uint32_t bits = 0;
      u32(bits);
      std::memcpy(&v, &bits, sizeof v);
    }
    return true;
  }

private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

Result<Tensor> readTensor(Reader &in, std::string_view expectedName, std::vector<std::size_t> expectedShape) {
  const auto bad = Error{"voice-activity model: bad tensor " + std::string(expectedName)};
  std::uint32_t nameLength = 0;
  std::string name;
  std::uint32_t rank = 0;
  if (!in.u32(nameLength) || nameLength > 256 || !in.text(nameLength, name) || name != expectedName || !in.u32(rank) ||
      rank > 4) {
    return bad;
  }
  Tensor t;
  std::size_t count = 1;
  for (std::uint32_t i = 0; i < rank; ++i) {
    std::uint32_t dim = 0;
    if (!in.u32(dim)) {
      return bad;
    }
    t.shape.push_back(dim);
    count *= dim;
  }
  if (t.shape != expectedShape || !in.floats(count, t.values)) {
    return bad;
  }
  return t;
}

float sigmoid(float x) {
  return 1.0f / (1.0f + std::exp(-x));
}

// out[rows × n] = a[rows × k] · b[n × k]ᵀ + bias.
void linear(std::size_t rows, std::size_t n, std::size_t k, const float *a, const std::vector<float> &b,
            const std::vector<float> &bias, float *out) {
  for (std::size_t r = 0; r < rows; ++r) {
    std::copy(bias.begin(), bias.end(), out + r * n);
  }
  math::gemm(true, rows, n, k, 1.0f, a, k, b.data(), k, 1.0f, out, n);
}

} // namespace

Result<std::shared_ptr<const VoiceActivityModel>> VoiceActivityModel::load(const std::filesystem::path &file) {
  auto bytes = readWholeFile(file, 16u << 20);
  if (!bytes) {
    return bytes.error().wrap("voice-activity model");
  }
  Reader in(bytes.value());
  std::string magic;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!in.text(8, magic) || magic != "TOVIKVAD" || !in.u32(version) || version != 1 || !in.u32(count) || count != 15) {
    return Error{"voice-activity model: not a version 1 weight file"};
  }
  std::shared_ptr<VoiceActivityModel> model(new VoiceActivityModel());
  auto basis = readTensor(in, "stft.forward_basis_buffer", {2 * kBins, 1, kFilterLength});
  if (!basis) {
    return basis.error();
  }
  model->basis_ = std::move(basis->values);
  const std::array<std::array<std::size_t, 2>, 4> channels = {{{kBins, 128}, {128, 64}, {64, 64}, {64, 128}}};
  for (std::size_t layer = 0; layer < 4; ++layer) {
    const auto prefix = "encoder." + std::to_string(layer) + ".reparam_conv.";
    auto &conv = model->encoder_[layer];
    conv.in = channels[layer][0];
    conv.out = channels[layer][1];
    conv.kernel = 3;
    auto weight = readTensor(in, prefix + "weight", {conv.out, conv.in, conv.kernel});
    if (!weight) {
      return weight.error();
    }
    auto bias = readTensor(in, prefix + "bias", {conv.out});
    if (!bias) {
      return bias.error();
    }
    // Reordered [out × kernel × in] once, so a convolution is one product over
    // gathered input columns.
    conv.weight.resize(weight->values.size());
    for (std::size_t o = 0; o < conv.out; ++o) {
      for (std::size_t i = 0; i < conv.in; ++i) {
        for (std::size_t k = 0; k < conv.kernel; ++k) {
          conv.weight[(o * conv.kernel + k) * conv.in + i] = weight->values[(o * conv.in + i) * conv.kernel + k];
        }
      }
    }
    conv.bias = std::move(bias->values);
  }
  const std::array<std::pair<const char *, std::vector<float> *>, 4> rnn = {{
      {"decoder.rnn.weight_ih", &model->weightIh_},
      {"decoder.rnn.weight_hh", &model->weightHh_},
      {"decoder.rnn.bias_ih", &model->biasIh_},
      {"decoder.rnn.bias_hh", &model->biasHh_},
  }};
  for (std::size_t i = 0; i < rnn.size(); ++i) {
    auto t = i < 2 ? readTensor(in, rnn[i].first, {4 * kHidden, kHidden}) : readTensor(in, rnn[i].first, {4 * kHidden});
    if (!t) {
      return t.error();
    }
    *rnn[i].second = std::move(t->values);
  }
  auto outWeight = readTensor(in, "decoder.decoder.2.weight", {1, kHidden, 1});
  if (!outWeight) {
    return outWeight.error();
  }
  model->outWeight_ = std::move(outWeight->values);
  auto outBias = readTensor(in, "decoder.decoder.2.bias", {1});
  if (!outBias) {
    return outBias.error();
  }
  model->outBias_ = outBias->values[0];
  return std::shared_ptr<const VoiceActivityModel>(std::move(model));
}

std::vector<float> VoiceActivityModel::probabilities(std::span<const float> samples16k) const {
  const std::size_t windows = samples16k.size() / kVadWindow + 1;
  std::vector<float> padded(windows * kVadWindow, 0.0f);
  std::copy(samples16k.begin(), samples16k.end(), padded.begin());

  // Every window's convolutional part is independent of the others: all windows go
  // through it together, only the recurrent cell runs window by window.
  constexpr std::size_t kInput = kVadContext + kVadWindow;
  std::size_t rows = windows * kFramesPerWindow;
  std::vector<float> frames(rows * kFilterLength);
  std::array<float, kInput + kReflectPad> x{};
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t start = w * kVadWindow;
    std::fill(x.begin(), x.begin() + kVadContext, 0.0f);
    if (w > 0) {
      std::copy_n(padded.begin() + static_cast<std::ptrdiff_t>(start - kVadContext), kVadContext, x.begin());
    }
    std::copy_n(padded.begin() + static_cast<std::ptrdiff_t>(start), kVadWindow, x.begin() + kVadContext);
    for (std::size_t k = 0; k < kReflectPad; ++k) {
      x[kInput + k] = x[kInput - 2 - k];
    }
    for (std::size_t f = 0; f < kFramesPerWindow; ++f) {
      std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(f * kHop), kFilterLength,
                  frames.begin() + static_cast<std::ptrdiff_t>((w * kFramesPerWindow + f) * kFilterLength));
    }
  }
  std::vector<float> spectrum(rows * 2 * kBins);
  math::gemm(true, rows, 2 * kBins, kFilterLength, 1.0f, frames.data(), kFilterLength, basis_.data(), kFilterLength,
             0.0f, spectrum.data(), 2 * kBins);
  std::vector<float> current(rows * kBins);
  for (std::size_t r = 0; r < rows; ++r) {
    const float *re = spectrum.data() + r * 2 * kBins;
    for (std::size_t b = 0; b < kBins; ++b) {
      current[r * kBins + b] = std::sqrt(re[b] * re[b] + re[kBins + b] * re[kBins + b]);
    }
  }

  // Convolutions over each window's frames (kernel 3, padding 1), as gathered columns.
  std::size_t length = kFramesPerWindow;
  for (std::size_t layer = 0; layer < 4; ++layer) {
    const auto &conv = encoder_[layer];
    const std::size_t outLength = (length + 2 - conv.kernel) / kStrides[layer] + 1;
    const std::size_t columns = conv.kernel * conv.in;
    std::vector<float> gathered(windows * outLength * columns, 0.0f);
    for (std::size_t w = 0; w < windows; ++w) {
      for (std::size_t t = 0; t < outLength; ++t) {
        float *row = gathered.data() + (w * outLength + t) * columns;
        for (std::size_t k = 0; k < conv.kernel; ++k) {
          const std::size_t at = t * kStrides[layer] + k;
          if (at >= 1 && at - 1 < length) {
            const float *source = current.data() + (w * length + at - 1) * conv.in;
            std::copy_n(source, conv.in, row + k * conv.in);
          }
        }
      }
    }
    std::vector<float> next(windows * outLength * conv.out);
    linear(windows * outLength, conv.out, columns, gathered.data(), conv.weight, conv.bias, next.data());
    for (auto &v : next) {
      v = std::max(v, 0.0f);
    }
    current = std::move(next);
    length = outLength;
  }
  // One encoder vector per window from here on (length is 1).
  std::vector<float> gatesIn(windows * 4 * kHidden);
  linear(windows * length, 4 * kHidden, kHidden, current.data(), weightIh_, biasIh_, gatesIn.data());

  std::vector<float> probs(windows);
  std::array<float, kHidden> h{};
  std::array<float, kHidden> c{};
  std::array<float, 4 * kHidden> gates{};
  for (std::size_t w = 0; w < windows; ++w) {
    for (std::size_t g = 0; g < 4 * kHidden; ++g) {
      const float *row = weightHh_.data() + g * kHidden;
      float sum = gatesIn[w * 4 * kHidden + g] + biasHh_[g];
      for (std::size_t i = 0; i < kHidden; ++i) {
        sum += row[i] * h[i];
      }
      gates[g] = sum;
    }
    float logit = outBias_;
    for (std::size_t i = 0; i < kHidden; ++i) {
      const float in = sigmoid(gates[i]);
      const float forget = sigmoid(gates[kHidden + i]);
      const float cell = std::tanh(gates[2 * kHidden + i]);
      const float out = sigmoid(gates[3 * kHidden + i]);
      c[i] = forget * c[i] + in * cell;
      h[i] = out * std::tanh(c[i]);
      logit += outWeight_[i] * std::max(h[i], 0.0f);
    }
    probs[w] = sigmoid(logit);
  }
  return probs;
}

std::vector<SpeechSpan> speechSpans(std::span<const float> probabilities, std::size_t sampleCount,
                                    const VadOptions &options) {
  constexpr std::size_t kSamplesPerMs = 16; // at 16 kHz
  const std::size_t minSpeech = options.minSpeechMs * kSamplesPerMs;
  const std::size_t minSilence = options.minSilenceMs * kSamplesPerMs;
  const std::size_t pad = options.speechPadMs * kSamplesPerMs;

  std::vector<SpeechSpan> spans;
  bool triggered = false;
  SpeechSpan current;
  std::size_t tempEnd = 0; // where a silence began, 0 while none is pending
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    const std::size_t at = i * kVadWindow;
    const float p = probabilities[i];
    if (p >= options.threshold && tempEnd != 0) {
      tempEnd = 0;
    }
    if (p >= options.threshold && !triggered) {
      triggered = true;
      current.start = at;
      continue;
    }
    if (p < options.negThreshold && triggered) {
      if (tempEnd == 0) {
        tempEnd = at;
      }
      if (at - tempEnd < minSilence) {
        continue;
      }
      current.end = tempEnd;
      if (current.end - current.start > minSpeech) {
        spans.push_back(current);
      }
      current = {};
      tempEnd = 0;
      triggered = false;
    }
  }
  // Speech that fell quiet before the input ended closes where the quiet began, as it would
  // once the minimum silence had passed: trailing quiet never reaches the decoder, however
  // short, so a recording and the same recording with more quiet after it give the same
  // speech (what lets dictation transcribe during the pause and keep that text).
  if (triggered && sampleCount > current.start) {
    current.end = tempEnd != 0 ? tempEnd : sampleCount;
    if (current.end - current.start > minSpeech) {
      spans.push_back(current);
    }
  }

  for (std::size_t i = 0; i < spans.size(); ++i) {
    auto &span = spans[i];
    if (i == 0) {
      span.start = span.start > pad ? span.start - pad : 0;
    }
    if (i + 1 < spans.size()) {
      auto &next = spans[i + 1];
      const std::size_t gap = next.start > span.end ? next.start - span.end : 0;
      if (gap < 2 * pad) {
        span.end += gap / 2;
        next.start -= gap / 2;
      } else {
        span.end = std::min(sampleCount, span.end + pad);
        next.start = next.start > pad ? next.start - pad : 0;
      }
    } else {
      span.end = std::min(sampleCount, span.end + pad);
    }
  }
  return spans;
}

std::vector<float> collectSpeech(std::span<const float> samples16k, std::span<const SpeechSpan> spans) {
  std::vector<float> speech;
  for (const auto &span : spans) {
    const std::size_t end = std::min(span.end, samples16k.size());
    if (span.start < end) {
      speech.insert(speech.end(), samples16k.begin() + static_cast<std::ptrdiff_t>(span.start),
                    samples16k.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return speech;
}

} // namespace tovik::recognition
