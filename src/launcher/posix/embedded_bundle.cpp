#include "launcher/embedded_bundle.hpp"

#include <cstdint>

// Defined by the per-executable assembler block that tovik_add_launcher() generates.
extern "C" const std::byte tovik_bundle_start[]; // NOLINT(modernize-avoid-c-arrays)
extern "C" const std::uint64_t tovik_bundle_size;

namespace tovik::launcher {

std::span<const std::byte> embeddedBundle() {
  return {tovik_bundle_start, static_cast<std::size_t>(tovik_bundle_size)};
}

} // namespace tovik::launcher
