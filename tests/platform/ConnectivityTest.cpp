/*
 * Compares InternetGetConnectedStateExA with GLib's network monitor, so the tests pass with or
 * without a network. They also cover shortened and absent outputs and the reserved argument.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/net/Connectivity.h"

namespace corvane {

namespace {

TEST(Connectivity, AnswersWhatTheNetworkMonitorSays) {
  bool available = g_network_monitor_get_network_available(g_network_monitor_get_default());
  // Starts with bits set, so a result of 0 has to be written and not just left alone.
  uint32_t flags = 0xFFFF;
  char name[513];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(InternetGetConnectedStateExA(&flags, name, 512, 0) != 0, available);
  EXPECT_EQ(flags, available ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : 0u);
  EXPECT_STREQ(name, available ? kLanConnectionName : "");
}

TEST(Connectivity, TheNameIsCutToItsBufferAndOutputsMayBeLeftOut) {
  bool available = g_network_monitor_get_network_available(g_network_monitor_get_default());
  char name[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(InternetGetConnectedStateExA(nullptr, name, 4, 0) != 0, available);
  // Four bytes hold three characters and the terminator.
  EXPECT_STREQ(name, available ? "LAN" : "");
  EXPECT_EQ(InternetGetConnectedStateExA(nullptr, nullptr, 0, 0) != 0, available);
}

TEST(Connectivity, TheReservedArgumentMustBeZero) {
  uint32_t flags = 7;
  EXPECT_EQ(InternetGetConnectedStateExA(&flags, nullptr, 0, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A refused call leaves the caller's flags untouched.
  EXPECT_EQ(flags, 7u);
}

}  // namespace

}  // namespace corvane
