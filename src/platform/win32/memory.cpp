#include "platform/memory.hpp"

#include <malloc.h>

namespace tovik::platform {

void returnFreedMemory() {
  _heapmin();
}

// The Windows heap already gives large blocks their own virtual memory, released on free.
void returnLargeBlocksAtOnce(std::size_t /*bytes*/) {}

} // namespace tovik::platform
