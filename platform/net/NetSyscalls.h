// The system calls the socket library makes for its callers, gathered in one table. Tests
// replace entries to make a real socket fail where the network seldom does (a receive that
// fails after the peer's close, a send that takes nothing).
#pragma once

#include <sys/types.h>

#include <functional>

struct sockaddr;

namespace corvane {

namespace platform {

struct NetSyscalls {
  // Each behaves as its system call: -1 with errno set on failure.
  std::function<int(int domain, int type, int protocol)> socket;
  std::function<int(int fd, const sockaddr* address, unsigned length)> connect;
  std::function<ssize_t(int fd, const void* buffer, size_t length, int flags)> send;
  std::function<ssize_t(int fd, void* buffer, size_t length, int flags)> recv;
  std::function<int(int fd)> close;
};

// The table in force. Not guarded: replace entries only while no socket is in use.
NetSyscalls& NetCalls();
// The kernel's own calls.
NetSyscalls RealNetCalls();

}  // namespace platform

}  // namespace corvane
