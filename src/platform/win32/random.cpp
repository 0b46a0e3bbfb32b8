#include "platform/random.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <cstdlib>

namespace tovik::platform {

void fillRandomBytes(void *out, std::size_t size) {
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    std::abort(); // the system generator does not fail on a running system
  }
}

} // namespace tovik::platform
