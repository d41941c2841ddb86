// The few ways the platform reads and writes descriptors, each retried when a signal cuts a
// call short, so that no caller has to repeat the EINTR loop.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace corvane {

namespace platform {

// Runs `call` until it is not cut short by a signal; its last result.
template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// Reads exactly `count` bytes at `offset`: 0, or the errno value of the failure (EIO for an
// end of file before the bytes were there).
int ReadExactlyAt(int fd, void* into, size_t count, uint64_t offset);
// The same through `pread`, a call that behaves as pread(2).
template <typename Pread>
int ReadExactlyAtWith(Pread pread, int fd, void* into, size_t count, uint64_t offset) {
  auto* out = static_cast<uint8_t*>(into);
  while (count > 0) {
    auto n = RetryInterrupted([&] { return pread(fd, out, count, int64_t(offset)); });
    if (n < 0) return errno;
    if (n == 0) return EIO;
    out += n;
    count -= size_t(n);
    offset += uint64_t(n);
  }
  return 0;
}
// Writes all `count` bytes at `offset`: 0, or the errno value of the failure (ENOSPC for a
// write that took nothing).
int WriteAllAt(int fd, const void* from, size_t count, uint64_t offset);

}  // namespace platform

}  // namespace corvane
