// Linux errno values as the socket library's WSAE... codes.
#pragma once

#include <cstdint>

namespace corvane {

namespace platform {

// The code for an errno value; WSASYSCALLFAILURE for one without a closer match.
int32_t WsaErrorFromErrno(int error);

}  // namespace platform

}  // namespace corvane
