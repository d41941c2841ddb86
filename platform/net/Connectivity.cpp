/*
 * Turns the network monitor's yes or no into the flags, the connection name and the return value;
 * the last error is set on both ways out.
 */
#include "platform/net/Connectivity.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

namespace corvane {

BOOL InternetGetConnectedStateExA(uint32_t* lpdwFlags, char* lpszConnectionName, uint32_t dwNameLen,
                                  uint32_t dwReserved) {
  if (dwReserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The default monitor is the process's own and lives as long as it.
  bool available = g_network_monitor_get_network_available(g_network_monitor_get_default());
  if (lpdwFlags)
    *lpdwFlags = available ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : 0;
  if (lpszConnectionName && dwNameLen > 0) {
    const char* name = available ? kLanConnectionName : "";
    // One byte stays reserved for the terminator: with dwNameLen 4 the caller gets "LAN" and the
    // zero byte.
    size_t length = std::min<size_t>(std::strlen(name), dwNameLen - 1);
    std::memcpy(lpszConnectionName, name, length);
    lpszConnectionName[length] = '\0';
  }
  SetLastError(ERROR_SUCCESS);
  return available ? 1 : 0;
}

}  // namespace corvane
