#include "launcher/embedded_bundle.hpp"

#include <cstdint>

// Defined by the per-executable assembler block that tovik_add_launcher() generates: the
// symbol names are that block's, not this code's.
// NOLINTNEXTLINE(modernize-avoid-c-arrays,readability-identifier-naming)
extern "C" const std::byte tovik_bundle_start[];
extern "C" const std::uint64_t tovik_bundle_size; // NOLINT(readability-identifier-naming)

namespace tovik::launcher {

std::span<const std::byte> embeddedBundle() {
  return {tovik_bundle_start, static_cast<std::size_t>(tovik_bundle_size)};
}

} // namespace tovik::launcher
