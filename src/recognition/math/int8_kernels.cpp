#include "recognition/math/int8_kernels.hpp"

#include <algorithm>

namespace tovik::recognition::math::int8_kernels {

Path pathFor(SimdLevel level) {
  switch (level) {
  case SimdLevel::avx512Vnni:
    return Path::avx512Vnni;
  case SimdLevel::avxVnni:
    return Path::avxVnni;
  case SimdLevel::avx2:
  case SimdLevel::avx512: // AVX-512 without VNNI: the 256-bit integer path
    return Path::avx2;
  case SimdLevel::sse2:
    break;
  }
  return Path::portable;
}

const char *pathName(Path path) {
  switch (path) {
  case Path::portable:
    return "portable";
  case Path::avx2:
    return "avx2";
  case Path::avxVnni:
    return "avx-vnni";
  case Path::avx512Vnni:
    return "avx512-vnni";
  }
  return "unknown";
}

Layout layoutOf(Path path) {
  switch (path) {
  case Path::avx512Vnni:
    // Six rows of four registers of sums: 24 of the 32 registers, plus four of weights and
    // one broadcast activation; 10 loads feed 24 dot products. 128 groups of a 64-row panel
    // are 32 KiB, which stays in the first-level cache (48 KiB on Zen 5 and Ice Lake).
    // ref: https://github.com/oneapi-src/oneDNN/blob/master/src/cpu/x64/brgemm/brgemm_utils.cpp (bd_block × ld_block2)
    return {16, 4, 6, 128, Layout::Activations::offsetUnsigned};
  case Path::avxVnni:
    return {8, 2, 4, 0, Layout::Activations::offsetUnsigned};
  case Path::avx2:
    return {8, 1, 4, 0, Layout::Activations::int16};
  case Path::portable:
    break;
  }
  return {1, 8, 4, 0, Layout::Activations::int8};
}

void run(Path path, const Tile &tile) {
  switch (path) {
  case Path::avx512Vnni:
    runAvx512Vnni(tile);
    return;
  case Path::avxVnni:
    runAvxVnni(tile);
    return;
  case Path::avx2:
    runAvx2(tile);
    return;
  case Path::portable:
    runPortable(tile);
    return;
  }
}

void runPortable(const Tile &t) {
  const auto *x = static_cast<const std::int8_t *>(t.x);
  const std::size_t panelRows = layoutOf(Path::portable).panelRows();
  for (std::size_t r = 0; r < t.rows; ++r) {
    const std::int8_t *xr = x + r * t.ldx;
    for (std::size_t o = 0; o < t.outputs; ++o) {
      std::int32_t sum = 0;
      for (std::size_t g = 0; g < t.groups; ++g) {
        const std::int8_t *w = t.panel + (g * panelRows + o) * 4;
        for (std::size_t c = 0; c < 4; ++c) {
          sum += std::int32_t{xr[g * 4 + c]} * std::int32_t{w[c]};
        }
      }
      const float scaled = static_cast<float>(sum) * (t.weightScale[o] * t.activationScale[r]);
      t.y[r * t.ldy + o] = t.bias != nullptr ? scaled + t.bias[o] : scaled;
    }
  }
}

} // namespace tovik::recognition::math::int8_kernels
