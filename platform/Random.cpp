#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/PosixIo.h"


namespace corvane {

namespace platform {

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // Large requests may come back in parts, and a signal may cut one short.
    ssize_t n = RetryInterrupted([&] { return getrandom(out + done, size - done, 0); });
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace platform

}  // namespace corvane
