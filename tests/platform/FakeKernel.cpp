/*
 * Swaps the entries of the shared system call table for lambdas that record and answer. They
 * capture this object, so calls through the table must end before it dies, and two instances must
 * not overlap.
 */
#include "FakeKernel.h"

#include <cerrno>

#include "platform/devices/LinuxSyscalls.h"

namespace corvane {

FakeKernel::FakeKernel() {
  auto& calls = platform::Syscalls();
  calls.open = [this](const char* path, int flags) {
    opens.push_back({path, flags});
    if (openErrno) {
      errno = openErrno;
      return -1;
    }
    return kFd;
  };
  calls.ioctl = [this](int fd, unsigned long request, void* arg) {
    // Recorded before the checks, so refused requests are listed too.
    requests.push_back(request);
    auto it = answers.find(request);
    if (fd != kFd) {
      errno = EBADF;
      return -1;
    }
    if (it == answers.end()) {
      errno = ENOTTY;
      return -1;
    }
    return it->second(arg);
  };
  calls.close = [this](int fd) {
    closes.push_back(fd);
    return 0;
  };
}

FakeKernel::~FakeKernel() {
  platform::Syscalls() = platform::RealSyscalls();
}

}  // namespace corvane
