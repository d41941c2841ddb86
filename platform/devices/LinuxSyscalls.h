// The system calls the Linux drives make, gathered in one table. Tests replace entries to
// stand in for the kernel, so every path of a drive runs on a machine without one.
#pragma once

#include <functional>

namespace corvane {

namespace platform {

struct LinuxSyscalls {
  // Each behaves as its system call: -1 with errno set on failure.
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  std::function<int(int fd)> close;
};

// The table in force. Not guarded: replace entries only while no drive is in use.
LinuxSyscalls& Syscalls();
// The kernel's own calls.
LinuxSyscalls RealSyscalls();

}  // namespace platform

}  // namespace corvane
