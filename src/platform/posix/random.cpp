#include "platform/random.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace tovik::platform {

void fillRandomBytes(void *out, std::size_t size) {
  auto *cursor = static_cast<unsigned char *>(out);
  while (size > 0) {
    ssize_t got = ::getrandom(cursor, size, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::abort(); // the kernel's generator does not fail once booted
    }
    cursor += got;
    size -= static_cast<std::size_t>(got);
  }
}

} // namespace tovik::platform
