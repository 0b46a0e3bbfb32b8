#include "launcher/embedded_bundle.hpp"

#include <windows.h>

namespace tovik::launcher {

std::span<const std::byte> embeddedBundle() {
  // The resource stays mapped with the executable image; nothing is copied.
  HRSRC found = ::FindResourceW(nullptr, L"TOVIK_BUNDLE", RT_RCDATA);
  if (found == nullptr) {
    return {};
  }
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void *data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  const DWORD size = ::SizeofResource(nullptr, found);
  if (data == nullptr || size == 0) {
    return {};
  }
  return {static_cast<const std::byte *>(data), size};
}

} // namespace tovik::launcher
