// The system calls the Linux drives make, and the reads of the files behind the virtual
// drives, gathered in one table. Tests replace entries to stand in for the kernel, so every
// path of a drive runs on a machine without one, and an image's disk can fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace corvane {

namespace platform {

struct LinuxSyscalls {
  // Each behaves as its system call: -1 with errno set on failure.
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  std::function<int(int fd)> close;
  std::function<ssize_t(int fd, void* into, size_t count, off_t offset)> pread;
};

// The table in force. Not guarded: replace entries only while no drive is in use.
LinuxSyscalls& Syscalls();
// The kernel's own calls.
LinuxSyscalls RealSyscalls();

}  // namespace platform

}  // namespace corvane
