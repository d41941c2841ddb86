#include "platform/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PosixIo.h"

namespace corvane {

namespace platform {

namespace {

FileIdentity FromStat(const struct stat& st) {
  return {uint64_t(st.st_dev), uint64_t(st.st_ino), S_ISREG(st.st_mode)};
}

}  // namespace

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FromStat(st);
}

std::optional<FileIdentity> IdentifyDescriptor(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FromStat(st);
}

std::optional<FileIdentity> CreateNewFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_EXCL refuses whatever stands there, a dangling link included.
  int fd = RetryInterrupted(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (fd < 0) return std::nullopt;
  std::optional<FileIdentity> made = IdentifyDescriptor(fd);
  ::close(fd);
  return made;
}

bool RemoveCreatedFile(const std::string& path, const FileIdentity& created) {
  struct stat st;
  // lstat: a link put in the file's place is not followed to what it names.
  if (!created.regular || path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  FileIdentity now = FromStat(st);
  if (!now.regular || !now.SameFile(created)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace platform

}  // namespace corvane
