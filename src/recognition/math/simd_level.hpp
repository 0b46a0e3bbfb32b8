#pragma once

// Which instruction sets the engine's own kernels may use, found at run time: one build
// runs on every x86-64 CPU and uses the widest units the user's CPU has.
namespace tovik::recognition::math {

// Ordered by what the kernels use, and each level implies the ones before it except one:
// AVX-512 CPUs made before AVX-VNNI (Skylake-X to Ice Lake) have no avx-vnni, which
// `simdLevelAvailable` tells.
enum class SimdLevel {
  sse2,       // every x86-64 CPU
  avx2,       // AVX2 and FMA
  avxVnni,    // AVX2 with the 256-bit int8 dot products (AVX-VNNI)
  avx512,     // AVX-512 F, BW, VL
  avx512Vnni, // AVX-512 with VNNI
};

[[nodiscard]] const char *simdLevelName(SimdLevel level);

// What this CPU (and its operating system, which must save the wider registers) offers.
[[nodiscard]] SimdLevel detectedSimdLevel();

// Whether this CPU can run the kernels of `level`.
[[nodiscard]] bool simdLevelAvailable(SimdLevel level);

// The level kernels use: the detected one, or lower while a ceiling is set (a ceiling of
// avx-vnni on a CPU without it gives avx2).
[[nodiscard]] SimdLevel activeSimdLevel();

// Caps the kernels at `ceiling` so that tests and benchmarks can run the narrower paths on
// a wide CPU. Matrices prepared earlier keep the path they were prepared for.
void capSimdLevel(SimdLevel ceiling);

} // namespace tovik::recognition::math
