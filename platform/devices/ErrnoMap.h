// Linux errno values as the GetLastError codes of the device layer.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform {

// The GetLastError code for an errno value; ERROR_GEN_FAILURE for one without a closer match.
uint32_t ErrorFromErrno(int error);
// The same for a failure to create a file: only a folder on the way can be missing then.
uint32_t ErrorFromCreateErrno(int error);

}  // namespace platform

}  // namespace corvane
