// The 256-bit kernels: AVX2 alone (Haswell to Comet Lake Intel, Zen 1 to 3 AMD) and with
// AVX-VNNI (Alder Lake and later Intel cores without AVX-512).
#include "recognition/math/int8_kernels.hpp"

#include <immintrin.h>

#include <cstring>

namespace tovik::recognition::math::int8_kernels {

namespace {

constexpr std::size_t kLanes = 8;

// Scales the int32 sums of one block of eight outputs and stores the valid ones.
__attribute__((target("avx2,fma"), always_inline)) inline void finish(const Tile &t, std::size_t first, std::size_t r,
                                                                      __m256i sums) {
  // A block past the last output stores nothing.
  const std::size_t valid = first >= t.outputs ? 0 : (t.outputs - first < kLanes ? t.outputs - first : kLanes);
  const __m256i mask =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(valid)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 scale = _mm256_loadu_ps(t.weightScale + first);
  const __m256 bias = t.bias != nullptr ? _mm256_maskload_ps(t.bias + first, mask) : _mm256_setzero_ps();
  const __m256 v = _mm256_add_ps(
      _mm256_mul_ps(_mm256_cvtepi32_ps(sums), _mm256_mul_ps(scale, _mm256_set1_ps(t.activationScale[r]))), bias);
  _mm256_maskstore_ps(t.y + r * t.ldy + first, mask, v);
}

// One block of eight outputs. The int8 weights are widened to int16 (the AVX2 byte dot
// product saturates at int16 for activations offset to unsigned); vpmaddwd then yields,
// for each output, two partial sums (columns 0–1 and 2–3 of the group), added at the end.
template <std::size_t Rows> __attribute__((target("avx2,fma"))) void tileAvx2(const Tile &t) {
  const auto *x = static_cast<const std::int16_t *>(t.x);
  __m256i low[Rows];
  __m256i high[Rows];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    low[r] = _mm256_setzero_si256();
    high[r] = _mm256_setzero_si256();
  }
  const std::int8_t *w = t.panel;
  for (std::size_t g = 0; g < t.groups; ++g, w += kLanes * 4) {
    const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
    const __m256i w0 = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(packed));      // outputs 0–3
    const __m256i w1 = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(packed, 1)); // outputs 4–7
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      long long four = 0;
      std::memcpy(&four, x + r * t.ldx + g * 4, 8);
      const __m256i a = _mm256_set1_epi64x(four);
      low[r] = _mm256_add_epi32(low[r], _mm256_madd_epi16(w0, a));
      high[r] = _mm256_add_epi32(high[r], _mm256_madd_epi16(w1, a));
    }
  }
  // hadd gives outputs 0 1 4 5 | 2 3 6 7; the permutation puts them in order.
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    finish(t, 0, r, _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(low[r], high[r]), order));
  }
}

constexpr std::size_t kVnniBlocks = 2;

// acc += a (unsigned bytes) · w (signed bytes) in place, in the VEX encoding of AVX-VNNI
// (registers 0–15): GCC 12 copies each accumulator through a spare register around the
// intrinsic.
__attribute__((target("avx2,fma,avxvnni"), always_inline)) inline void dotInto(__m256i &acc, __m256i a, __m256i w) {
  asm("%{vex%} vpdpbusd %2, %1, %0" : "+x"(acc) : "x"(a), "x"(w));
}

template <std::size_t Rows> __attribute__((target("avx2,fma,avxvnni"))) void tileVnni(const Tile &t) {
  const auto *x = static_cast<const unsigned char *>(t.x);
  __m256i acc[Rows][kVnniBlocks];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) {
    acc[r][0] = _mm256_setzero_si256();
    acc[r][1] = _mm256_setzero_si256();
  }
  const std::int8_t *w = t.panel;
  for (std::size_t g = 0; g < t.groups; ++g, w += kVnniBlocks * kLanes * 4) {
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + kLanes * 4));
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      std::int32_t four = 0;
      std::memcpy(&four, x + r * t.ldx + g * 4, 4);
      const __m256i a = _mm256_set1_epi32(four);
      dotInto(acc[r][0], a, w0);
      dotInto(acc[r][1], a, w1);
    }
  }
#pragma GCC unroll 16
  for (std::size_t b = 0; b < kVnniBlocks; ++b) {
    const __m256i correction = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t.correction + b * kLanes));
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      finish(t, b * kLanes, r, _mm256_sub_epi32(acc[r][b], correction));
    }
  }
}

} // namespace

void runAvx2(const Tile &t) {
  switch (t.rows) {
  case 1:
    return tileAvx2<1>(t);
  case 2:
    return tileAvx2<2>(t);
  case 3:
    return tileAvx2<3>(t);
  default:
    return tileAvx2<4>(t);
  }
}

void runAvxVnni(const Tile &t) {
  switch (t.rows) {
  case 1:
    return tileVnni<1>(t);
  case 2:
    return tileVnni<2>(t);
  case 3:
    return tileVnni<3>(t);
  default:
    return tileVnni<4>(t);
  }
}

} // namespace tovik::recognition::math::int8_kernels
