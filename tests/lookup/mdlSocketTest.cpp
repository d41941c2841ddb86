/*
 * Checks ErrorText against a table of Winsock codes and their expected messages, including codes
 * such as 10059 that must fall back to the unknown-error text.
 */
#include <gtest/gtest.h>

#include "lookup/mdlSocket.h"

namespace corvane {

namespace {

TEST(SocketSupport, ErrorTextsComeFromTheTable) {
  struct Row {
    int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {10004, "Interrupted function call."},
      {10035, "Resource temporarily unavailable."},
      {10049, "Cannot assign requested address."},
      {10061, "Connection refused."},
      {10093, "Successful WSAStartup not yet performed."},
      {11001, "Host not found."},
      {11004, "Valid name, no data record of requested type."},
      {0, "Unknown error."},
      {10059, "Unknown error."},
      {-1, "Unknown error."},
  };
  // Streaming the code into the check names the failing row.
  for (const Row& row : rows) EXPECT_EQ(ErrorText(row.code), row.text) << row.code;
}

}  // namespace

}  // namespace corvane
