/*
 * Wraps fopen and fclose behind an opaque pointer and hands errno to NoteFileFailure when either
 * fails.
 */
#include "platform/dll/CStream.h"

#include <cerrno>
#include <cstdio>

#include "platform/FileFailure.h"

namespace corvane {

namespace platform {

CStream OpenCStream(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::FILE* file = std::fopen(path, mode);
  if (!file) NoteFileFailure(errno, path);
  return file;
}

bool CloseCStream(CStream stream) {
  if (!stream) return false;
  auto* file = static_cast<std::FILE*>(stream);
  // Asked before fclose, after which the stream may not be touched.
  bool clean = !std::ferror(file);
  errno = 0;
  bool closed = std::fclose(file) == 0;
  if (!closed) NoteFileFailure(errno, "");
  return closed && clean;
}

}  // namespace platform

}  // namespace corvane
