#pragma once

#include "recognition/math/simd_level.hpp"

#include <cstddef>
#include <cstdint>

// The engine's own int8 × int8 → int32 product kernels, one per instruction set, each
// compiled with its own per-function target so that one binary carries them all.
//
// Weights are packed once into panels of `lanes` × `blocks` weight rows. A panel stores its
// columns four at a time, [column group][block][lane][4], so that one vector load holds four
// consecutive columns of `lanes` rows (the operand order of the VNNI dot products) and a
// kernel reads the panel as one stream. Rows are padded to whole panels and columns to whole
// groups of four with zeros.
// This is the layout oneDNN's brgemm int8 matmul packs its weights into on AVX-512 VNNI
// (inner blocks 16a64b4a, 64-output panels one after another, as its weights descriptor
// reports on this machine's oneDNN 2.6).
// ref: https://github.com/oneapi-src/oneDNN/blob/master/src/cpu/x64/matmul/brgemm_matmul.cpp
//
// A product may be cut along its depth (columns) so that the slice of a panel in use stays
// in the first-level cache while rows of activations stream past it: the kernel then
// carries its int32 sums from one slice to the next in a small buffer.
// ref: https://www.cs.utexas.edu/~flame/pubs/GotoTOMS_final.pdf (depth blocking, section 4)
namespace tovik::recognition::math::int8_kernels {

enum class Path {
  portable,   // int8 × int8 in plain loops
  avx2,       // weights widened to int16 in registers, vpmaddwd
  avxVnni,    // 256-bit vpdpbusd (activations offset to unsigned)
  avx512Vnni, // 512-bit vpdpbusd (activations offset to unsigned)
};

[[nodiscard]] Path pathFor(SimdLevel level);
[[nodiscard]] const char *pathName(Path path);

struct Layout {
  std::size_t lanes;          // weight rows per block (int32 lanes of a register)
  std::size_t blocks;         // blocks per panel
  std::size_t activationRows; // activation rows per kernel call, at most
  std::size_t depthGroups;    // column groups per depth slice, at most (0: never cut)
  // How activations are handed to the kernel: q + 128 as unsigned bytes (VNNI, whose
  // weight rows carry a correction of 128 · their sum), int16, or int8 as they are.
  enum class Activations { offsetUnsigned, int16, int8 } activations;

  [[nodiscard]] std::size_t panelRows() const { return lanes * blocks; }
};

[[nodiscard]] Layout layoutOf(Path path);

// One kernel call: up to `activationRows` activation rows against one panel.
//   y[r][o] = float(Σ x[r]·w[o] − correction[o]) · (weightScale[o] · activationScale[r]) + bias[o]
struct Tile {
  const void *x;                  // activation rows in the path's format, `ldx` elements apart
  std::size_t ldx;                // elements between activation rows (a multiple of 4)
  std::size_t rows;               // activation rows (1 … activationRows)
  std::size_t groups;             // column groups of four in this depth slice
  const std::int8_t *panel;       // the panel's packed weights, from this slice's first group
  const std::int32_t *correction; // per panel row; VNNI paths only
  const float *weightScale;       // per panel row: 1 / the row's quantisation scale
  const float *activationScale;   // per activation row: 1 / its quantisation scale
  const float *bias;              // per output, or null; read for valid outputs only
  float *y;                       // output rows, `ldy` apart
  std::size_t ldy;
  std::size_t outputs; // valid outputs of this panel (the last one may be cut short)
  // Int32 sums carried between depth slices, `panelRows` per activation row, or null when
  // the slice is the whole depth. The first slice starts from zero, the last one scales
  // into y, the others add to and store the sums (see Layout::depthGroups).
  std::int32_t *carried;
  bool firstSlice;
  bool lastSlice;
};

void run(Path path, const Tile &tile);

// Per-path kernels (each in the file named for its instruction set).
void runPortable(const Tile &tile);
void runAvx2(const Tile &tile);
void runAvxVnni(const Tile &tile);
void runAvx512Vnni(const Tile &tile);

} // namespace tovik::recognition::math::int8_kernels
