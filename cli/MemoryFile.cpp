/*
 * Keeps bytes in an anonymous memfd and names it through /proc/self/fd, so that code wanting a
 * path can open it. The object owns the descriptor, and the path holds only while the object
 * lives.
 */
#include "cli/MemoryFile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace cli {

std::unique_ptr<MemoryFile> MemoryFile::Make(const std::string& name) {
  const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<MemoryFile> file(new MemoryFile(fd));
  if (::access(file->Path().c_str(), F_OK) != 0) return nullptr;
  return file;
}

MemoryFile::MemoryFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {}

MemoryFile::~MemoryFile() {
  ::close(fd_);
}

int64_t MemoryFile::Size() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
}

bool MemoryFile::Write(const std::string& bytes) {
  if (::ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop goes on from done.
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace cli

}  // namespace corvane
