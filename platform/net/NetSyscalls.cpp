/*
 * Forwards each table entry straight to the kernel call of the same name, so callers reach the
 * system through a table that can be altered at run time.
 */
#include "platform/net/NetSyscalls.h"

#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace platform {

NetSyscalls RealNetCalls() {
  return {
      [](int domain, int type, int protocol) { return ::socket(domain, type, protocol); },
      [](int fd, const sockaddr* address, unsigned length) {
        return ::connect(fd, address, length);
      },
      [](int fd, const void* buffer, size_t length, int flags) {
        return ::send(fd, buffer, length, flags);
      },
      [](int fd, void* buffer, size_t length, int flags) {
        return ::recv(fd, buffer, length, flags);
      },
      [](int fd) { return ::close(fd); },
  };
}

NetSyscalls& NetCalls() {
  // Filled on the first call; replaced entries stay until written back.
  static NetSyscalls table = RealNetCalls();
  return table;
}

}  // namespace platform

}  // namespace corvane
