// The 512-bit VNNI kernel (AVX-512 VNNI: Ice Lake and later Intel, Zen 4 and later AMD).
#include "recognition/math/int8_kernels.hpp"

#include <immintrin.h>

#include <cstring>

namespace tovik::recognition::math::int8_kernels {

namespace {

constexpr std::size_t kLanes = 16;
constexpr std::size_t kBlocks = 4;

// acc += a (unsigned bytes) · w (signed bytes), four products per int32 lane, in place:
// written out because GCC 12 copies every accumulator through a spare register (and, at
// this many accumulators, the stack) around the intrinsic.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"), always_inline)) inline void
dotInto(__m512i &acc, __m512i a, __m512i w) {
  asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(w));
}

template <std::size_t Rows> __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void tile(const Tile &t) {
  const auto *x = static_cast<const unsigned char *>(t.x);
  constexpr std::size_t kPanelRows = kLanes * kBlocks;
  __m512i acc[Rows][kBlocks];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (std::size_t b = 0; b < kBlocks; ++b) {
      acc[r][b] = t.firstSlice ? _mm512_setzero_si512() : _mm512_loadu_si512(t.carried + r * kPanelRows + b * kLanes);
    }
  }
  const std::int8_t *w = t.panel;
  for (std::size_t g = 0; g < t.groups; ++g, w += kPanelRows * 4) {
    const __m512i w0 = _mm512_loadu_si512(w);
    const __m512i w1 = _mm512_loadu_si512(w + kLanes * 4);
    const __m512i w2 = _mm512_loadu_si512(w + 2 * kLanes * 4);
    const __m512i w3 = _mm512_loadu_si512(w + 3 * kLanes * 4);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      std::int32_t four = 0;
      std::memcpy(&four, x + r * t.ldx + g * 4, 4);
      const __m512i a = _mm512_set1_epi32(four);
      dotInto(acc[r][0], a, w0);
      dotInto(acc[r][1], a, w1);
      dotInto(acc[r][2], a, w2);
      dotInto(acc[r][3], a, w3);
    }
  }
  if (!t.lastSlice) {
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
      for (std::size_t b = 0; b < kBlocks; ++b) {
        _mm512_storeu_si512(t.carried + r * kPanelRows + b * kLanes, acc[r][b]);
      }
    }
    return;
  }
#pragma GCC unroll 16
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const std::size_t first = b * kLanes;
    const std::size_t valid = first >= t.outputs ? 0 : (t.outputs - first < kLanes ? t.outputs - first : kLanes);
    // A block past the last output stores nothing.
    const auto mask = static_cast<__mmask16>((1U << valid) - 1U);
    const __m512i correction = _mm512_loadu_si512(t.correction + first);
    const __m512 scale = _mm512_loadu_ps(t.weightScale + first);
    const __m512 bias = t.bias != nullptr ? _mm512_maskz_loadu_ps(mask, t.bias + first) : _mm512_setzero_ps();
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      // The zero-masked conversion: GCC 12 reports the plain one's undefined source as uninitialised.
      const __m512 sum =
          _mm512_maskz_cvtepi32_ps(static_cast<__mmask16>(0xFFFFU), _mm512_sub_epi32(acc[r][b], correction));
      const __m512 v =
          _mm512_add_ps(_mm512_mul_ps(sum, _mm512_mul_ps(scale, _mm512_set1_ps(t.activationScale[r]))), bias);
      _mm512_mask_storeu_ps(t.y + r * t.ldy + first, mask, v);
    }
  }
}

} // namespace

void runAvx512Vnni(const Tile &t) {
  switch (t.rows) {
  case 1:
    return tile<1>(t);
  case 2:
    return tile<2>(t);
  case 3:
    return tile<3>(t);
  case 4:
    return tile<4>(t);
  case 5:
    return tile<5>(t);
  default:
    return tile<6>(t);
  }
}

} // namespace tovik::recognition::math::int8_kernels
