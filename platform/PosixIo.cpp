/*
 * Transfers whole byte ranges with pread and pwrite, looping over partial results, so the
 * descriptor's own file position is neither used nor moved.
 */
#include "platform/PosixIo.h"

#include <unistd.h>

namespace corvane {

namespace platform {

int ReadExactlyAt(int fd, void* into, size_t count, uint64_t offset) {
  return ReadExactlyAtWith(
      [](int file, void* out, size_t n, int64_t at) { return ::pread(file, out, n, off_t(at)); },
      fd, into, count, offset);
}

int WriteAllAt(int fd, const void* from, size_t count, uint64_t offset) {
  auto* in = static_cast<const uint8_t*>(from);
  while (count > 0) {
    ssize_t n = RetryInterrupted([&] { return ::pwrite(fd, in, count, off_t(offset)); });
    if (n < 0) return errno;
    // Without this exit, a write that takes nothing would repeat forever.
    if (n == 0) return ENOSPC;
    in += n;
    count -= size_t(n);
    offset += uint64_t(n);
  }
  return 0;
}

}  // namespace platform

}  // namespace corvane
