// The machine's connection state, as the lookup asks for it before it goes on line: the
// answer of GIO's network monitor (the system's own view: NetworkManager where it runs,
// else the kernel's routing table).
#pragma once

#include <cstdint>

#include "platform/devices/DeviceIo.h"

namespace corvane {

// Flags of InternetGetConnectedStateExA.
constexpr uint32_t INTERNET_CONNECTION_MODEM = 0x01;
constexpr uint32_t INTERNET_CONNECTION_LAN = 0x02;
constexpr uint32_t INTERNET_CONNECTION_PROXY = 0x04;
constexpr uint32_t INTERNET_RAS_INSTALLED = 0x10;
constexpr uint32_t INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr uint32_t INTERNET_CONNECTION_CONFIGURED = 0x40;

// The name given to a connection the monitor reports.
constexpr const char* kLanConnectionName = "LAN Connection";

// Non-zero when the machine has a network that can reach beyond it (a default route).
// lpdwFlags (may be null) gets INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED
// then, 0 otherwise; lpszConnectionName (may be null) gets kLanConnectionName or an empty
// text, cut to dwNameLen - 1 characters and always terminated when dwNameLen > 0.
// dwReserved must be 0: any other value answers 0 with ERROR_INVALID_PARAMETER and the
// outputs untouched.
BOOL InternetGetConnectedStateExA(uint32_t* lpdwFlags, char* lpszConnectionName, uint32_t dwNameLen,
                                  uint32_t dwReserved);

}  // namespace corvane
