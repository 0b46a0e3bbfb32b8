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
    return {16, 4, 6, Layout::Activations::offsetUnsigned};
  case Path::avxVnni:
    return {8, 2, 4, Layout::Activations::offsetUnsigned};
  case Path::avx2:
    return {8, 1, 4, Layout::Activations::int16};
  case Path::portable:
    break;
  }
  // One row per block: the packed panel is plain row-major rows.
  return {1, 8, 4, Layout::Activations::int8};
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
  const std::size_t columns = t.groups * 4;
  for (std::size_t r = 0; r < t.rows; ++r) {
    const std::int8_t *xr = x + r * t.ldx;
    for (std::size_t o = 0; o < t.outputs; ++o) {
      const std::int8_t *w = t.panel + o * columns;
      std::int32_t sum = 0;
      for (std::size_t c = 0; c < columns; ++c) {
        sum += std::int32_t{xr[c]} * std::int32_t{w[c]};
      }
      const float scaled = static_cast<float>(sum) * (t.weightScale[o] * t.activationScale[r]);
      t.y[r * t.ldy + o] = t.bias != nullptr ? scaled + t.bias[o] : scaled;
    }
  }
}

} // namespace tovik::recognition::math::int8_kernels
