#include "recognition/log_mel.hpp"

#include "recognition/math/gemm.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovik::recognition {

namespace {

constexpr std::size_t kBins = kFftSize / 2 + 1;

// Slaney's auditory-toolbox mel scale: linear below 1 kHz, logarithmic above.
// ref: M. Slaney, "Auditory Toolbox", Technical Report 1998-010, Interval Research
double hzToMel(double hz) {
  constexpr double kFSp = 200.0 / 3.0;
  constexpr double kMinLogHz = 1000.0;
  const double logStep = std::log(6.4) / 27.0;
  return hz < kMinLogHz ? hz / kFSp : kMinLogHz / kFSp + std::log(hz / kMinLogHz) / logStep;
}

double melToHz(double mel) {
  constexpr double kFSp = 200.0 / 3.0;
  constexpr double kMinLogHz = 1000.0;
  constexpr double kMinLogMel = kMinLogHz / kFSp;
  const double logStep = std::log(6.4) / 27.0;
  return mel < kMinLogMel ? mel * kFSp : kMinLogHz * std::exp(logStep * (mel - kMinLogMel));
}

// Real DFT as one matrix: columns 0..bins-1 are cosines, bins..2*bins-1 sines, each
// already multiplied by the periodic Hann window, so framing + FFT is one product.
const std::vector<float> &windowedDftBasis() {
  static const std::vector<float> kBasis = [] {
    std::vector<float> b(kFftSize * 2 * kBins);
    for (std::size_t n = 0; n < kFftSize; ++n) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kFftSize);
      for (std::size_t k = 0; k < kBins; ++k) {
        // n*k reduced modulo kFftSize keeps the angle small and the table exact.
        const double angle = 2.0 * std::numbers::pi * static_cast<double>((n * k) % kFftSize) / kFftSize;
        b[n * 2 * kBins + k] = static_cast<float>(window * std::cos(angle));
        b[n * 2 * kBins + kBins + k] = static_cast<float>(-window * std::sin(angle));
      }
    }
    return b;
  }();
  return kBasis;
}

std::size_t reflectIndex(std::ptrdiff_t i, std::size_t n) {
  if (n == 1) {
    return 0;
  }
  const auto period = static_cast<std::ptrdiff_t>(2 * (n - 1));
  std::ptrdiff_t r = i % period;
  if (r < 0) {
    r += period;
  }
  const auto last = static_cast<std::ptrdiff_t>(n - 1);
  return static_cast<std::size_t>(r <= last ? r : period - r);
}

} // namespace

const std::vector<float> &melFilters() {
  static const std::vector<float> kFilters = [] {
    std::vector<double> melPoints(kMelBins + 2);
    const double maxMel = hzToMel(kSampleRate / 2.0);
    for (std::size_t i = 0; i < melPoints.size(); ++i) {
      melPoints[i] = melToHz(maxMel * static_cast<double>(i) / static_cast<double>(kMelBins + 1));
    }
    std::vector<float> f(kMelBins * kBins);
    for (std::size_t m = 0; m < kMelBins; ++m) {
      const double lowerWidth = melPoints[m + 1] - melPoints[m];
      const double upperWidth = melPoints[m + 2] - melPoints[m + 1];
      const double enorm = 2.0 / (melPoints[m + 2] - melPoints[m]);
      for (std::size_t k = 0; k < kBins; ++k) {
        const double hz = static_cast<double>(k) * kSampleRate / kFftSize;
        const double lower = (hz - melPoints[m]) / lowerWidth;
        const double upper = (melPoints[m + 2] - hz) / upperWidth;
        f[m * kBins + k] = static_cast<float>(std::max(0.0, std::min(lower, upper)) * enorm);
      }
    }
    return f;
  }();
  return kFilters;
}

LogMel logMelSpectrogram(std::span<const float> samples16k) {
  std::vector<float> padded(samples16k.begin(), samples16k.end());
  padded.resize(padded.size() + kHopLength, 0.0f);
  const std::size_t n = padded.size();
  const std::size_t frames = n / kHopLength; // 1 + n / hop centred frames, minus the last one
  const auto half = static_cast<std::ptrdiff_t>(kFftSize / 2);

  std::vector<float> framed(frames * kFftSize);
  for (std::size_t t = 0; t < frames; ++t) {
    const auto start = static_cast<std::ptrdiff_t>(t * kHopLength) - half;
    for (std::size_t j = 0; j < kFftSize; ++j) {
      framed[t * kFftSize + j] = padded[reflectIndex(start + static_cast<std::ptrdiff_t>(j), n)];
    }
  }
  std::vector<float> spectrum(frames * 2 * kBins);
  math::gemm(false, frames, 2 * kBins, kFftSize, 1.0f, framed.data(), kFftSize, windowedDftBasis().data(), 2 * kBins,
             0.0f, spectrum.data(), 2 * kBins);
  std::vector<float> power(frames * kBins);
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t k = 0; k < kBins; ++k) {
      const float re = spectrum[t * 2 * kBins + k];
      const float im = spectrum[t * 2 * kBins + kBins + k];
      power[t * kBins + k] = re * re + im * im;
    }
  }
  LogMel mel;
  mel.frames = frames;
  mel.values.resize(kMelBins * frames);
  // [kMelBins × bins] · [frames × bins]ᵀ gives the features already in [kMelBins × frames].
  math::gemm(true, kMelBins, frames, kBins, 1.0f, melFilters().data(), kBins, power.data(), kBins, 0.0f,
             mel.values.data(), frames);
  float maxValue = -1e30f;
  for (float &v : mel.values) {
    v = std::log10(std::max(v, 1e-10f));
    maxValue = std::max(maxValue, v);
  }
  for (float &v : mel.values) {
    v = (std::max(v, maxValue - 8.0f) + 4.0f) / 4.0f;
  }
  return mel;
}

std::vector<float> melWindow(const LogMel &mel, std::size_t offset, std::size_t count) {
  std::vector<float> out(kMelBins * count, 0.0f);
  if (offset >= mel.frames) {
    return out;
  }
  const std::size_t take = std::min(count, mel.frames - offset);
  for (std::size_t m = 0; m < kMelBins; ++m) {
    std::copy_n(mel.values.begin() + static_cast<std::ptrdiff_t>(m * mel.frames + offset), take,
                out.begin() + static_cast<std::ptrdiff_t>(m * count));
  }
  return out;
}

} // namespace tovik::recognition
