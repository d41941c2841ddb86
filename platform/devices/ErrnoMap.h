// Linux errno values as the GetLastError codes of the device layer.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform {

// The GetLastError code for an errno value; ERROR_GEN_FAILURE for one without a closer match.
uint32_t ErrorFromErrno(int error);

}  // namespace platform

}  // namespace corvane
