#include "recognition/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace tovik::recognition {

namespace {

// Zero crossings of the sinc on each side, and the Kaiser shape: about 80 dB of
// stop-band rejection with a transition band of a few percent of the cut-off.
// ref: J. F. Kaiser, "Nonrecursive digital filter design using the I0-sinh window function", 1974
constexpr int kZeroCrossings = 32;
constexpr double kAiserBeta = 8.6;
constexpr double kRolloff = 0.945;
constexpr int kTableResolution = 4096; // kernel samples per zero crossing, linearly interpolated

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double half = x / 2.0;
  for (int k = 1; k < 64; ++k) {
    term *= (half / k) * (half / k);
    sum += term;
    if (term < sum * 1e-17) {
      break;
    }
  }
  return sum;
}

// The windowed sinc sampled on [0, zeroCrossings], one extra point for interpolation.
const std::vector<double> &kernelTable() {
  static const std::vector<double> kTable = [] {
    const std::size_t n = std::size_t{kZeroCrossings} * kTableResolution + 2;
    std::vector<double> t(n);
    const double norm = besselI0(kAiserBeta);
    for (std::size_t i = 0; i < n; ++i) {
      const double u = static_cast<double>(i) / kTableResolution;
      const double r = u / kZeroCrossings;
      const double window = r >= 1.0 ? 0.0 : besselI0(kAiserBeta * std::sqrt(1.0 - r * r)) / norm;
      const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
      t[i] = sinc * window;
    }
    return t;
  }();
  return kTable;
}

double kernel(const std::vector<double> &table, double u) {
  u = std::abs(u) * kTableResolution;
  const auto i = static_cast<std::size_t>(u);
  if (i + 1 >= table.size()) {
    return 0.0;
  }
  const double f = u - static_cast<double>(i);
  return table[i] + f * (table[i + 1] - table[i]);
}

} // namespace

std::vector<float> resample(std::span<const float> input, std::uint32_t fromRate, std::uint32_t toRate) {
  if (fromRate == toRate || input.empty() || fromRate == 0 || toRate == 0) {
    return {input.begin(), input.end()};
  }
  const auto &table = kernelTable();
  const double ratio = static_cast<double>(toRate) / fromRate;
  // Cut-off in cycles per input sample.
  const double cutoff = 0.5 * std::min(1.0, ratio) * kRolloff;
  const double halfWidth = kZeroCrossings / (2.0 * cutoff); // in input samples
  const auto outCount =
      static_cast<std::size_t>((static_cast<std::uint64_t>(input.size()) * toRate + fromRate - 1) / fromRate);
  const auto last = static_cast<std::ptrdiff_t>(input.size()) - 1;
  std::vector<float> out(outCount);
  for (std::size_t n = 0; n < outCount; ++n) {
    // Exact rational position of this output sample on the input's time axis.
    const double t = static_cast<double>(static_cast<std::uint64_t>(n) * fromRate) / toRate;
    const auto first = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(std::ceil(t - halfWidth)));
    const auto end = std::min<std::ptrdiff_t>(last, static_cast<std::ptrdiff_t>(std::floor(t + halfWidth)));
    double sum = 0.0;
    for (std::ptrdiff_t i = first; i <= end; ++i) {
      sum += static_cast<double>(input[static_cast<std::size_t>(i)]) *
             kernel(table, 2.0 * cutoff * (t - static_cast<double>(i)));
    }
    out[n] = static_cast<float>(2.0 * cutoff * sum);
  }
  return out;
}

} // namespace tovik::recognition
