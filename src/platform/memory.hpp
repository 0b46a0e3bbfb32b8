#pragma once

namespace tovik::platform {

// Hands memory the process has freed back to the system where the C library keeps it for
// reuse: after a large transient load (a model file read whole) the resident size would
// otherwise stay at its peak.
void returnFreedMemory();

} // namespace tovik::platform
