// Unpredictable bytes from the operating system, for values that must differ between files
// and between processes (stream serial numbers), never for secrets kept by the system.
#pragma once

#include <cstddef>

namespace corvane {

namespace platform {

// Fills `size` bytes at `buffer`; false when the system could not supply them.
bool RandomBytes(void* buffer, size_t size);

}  // namespace platform

}  // namespace corvane
