#include "platform/dll/CStream.h"

#include <cstdio>

namespace corvane {

namespace platform {

CStream OpenCStream(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return std::fopen(path, mode);
}

bool CloseCStream(CStream stream) {
  if (!stream) return false;
  auto* file = static_cast<std::FILE*>(stream);
  bool clean = !std::ferror(file);
  return std::fclose(file) == 0 && clean;
}

}  // namespace platform

}  // namespace corvane
