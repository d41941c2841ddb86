/*
 * Forwards each table entry straight to the kernel, and keeps one table for the whole process,
 * built on first use and handed out by reference, so a replaced entry affects later calls
 * everywhere.
 */
#include "platform/devices/LinuxSyscalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane {

namespace platform {

LinuxSyscalls RealSyscalls() {
  return {
      [](const char* path, int flags) { return ::open(path, flags); },
      [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
      [](int fd) { return ::close(fd); },
      [](int fd, void* into, size_t count, off_t offset) {
        return ::pread(fd, into, count, offset);
      },
  };
}

LinuxSyscalls& Syscalls() {
  static LinuxSyscalls table = RealSyscalls();
  return table;
}

}  // namespace platform

}  // namespace corvane
