#include "platform/memory.hpp"

#include <malloc.h>

namespace tovik::platform {

void returnFreedMemory() {
  _heapmin();
}

} // namespace tovik::platform
