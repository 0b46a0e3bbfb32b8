#pragma once

#include <cstddef>

namespace tovik::platform {

// Hands memory the process has freed back to the system where the C library keeps it for
// reuse: after a large transient load (a model file read whole) the resident size would
// otherwise stay at its peak.
void returnFreedMemory();

// Blocks of at least `bytes` go back to the system as soon as they are freed. glibc would
// otherwise raise that size to the largest block freed so far (up to 32 MiB), after which
// a long text's working copies stay in the pool of whichever thread handled it.
void returnLargeBlocksAtOnce(std::size_t bytes);

} // namespace tovik::platform
