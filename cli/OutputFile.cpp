#include "cli/OutputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Failure.h"
#include "corvane/DiscImage.h"

namespace corvane {

namespace cli {

namespace {

constexpr char kPart[] = ".part";

std::string Reason() {
  return std::strerror(errno);
}

bool Seeks(int fd) {
  return ::lseek(fd, 0, SEEK_CUR) != -1;
}

// Renames `from` to `to` unless `to` exists, where the file system cannot do that in one
// step (9p, some network and FUSE file systems refuse RENAME_NOREPLACE): a hard link fails
// on an existing name; without hard links, a last look before a plain rename.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (::link(from, to) == 0) return ::unlink(from) == 0 || errno == ENOENT ? 0 : -1;
  if (errno == EEXIST) return -1;
  if (::access(to, F_OK) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from, to);
}

}  // namespace

OutputFile::OutputFile(std::string name, bool force, bool keepPartial)
    : name_(std::move(name)), force_(force), keep_(keepPartial) {
  if (name_ == "-") {
    kind_ = Kind::Stdout;
    // /dev/stdout is a link that udev makes; a system without it (a container, an initramfs)
    // would have the encoder create a file of that name instead.
    path_ = ::access("/proc/self/fd/1", F_OK) == 0 ? "/proc/self/fd/1" : "/dev/stdout";
    if (isatty(STDOUT_FILENO)) Fail(Fault::NotAFile, {"standard output", "a terminal"});
    struct stat st;
    regular_ = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) {
      // The encoders open standard output anew from its start: a file that is appended to,
      // or already holds something, would lose what it holds.
      int flags = fcntl(STDOUT_FILENO, F_GETFL);
      if ((flags != -1 && (flags & O_APPEND)) || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) > 0)
        Fail(Fault::NotAFile, {"standard output", "a file that holds data already"});
    }
    seekable_ = Seeks(STDOUT_FILENO);
    return;
  }
  struct stat st;
  if (::stat(name_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(Fault::NotAFile, {name_, "a folder"});
    if (!S_ISREG(st.st_mode)) {
      kind_ = Kind::Device;
      regular_ = false;
      path_ = name_;
      // Pipes and sockets cannot seek; disk and memory devices can.
      seekable_ = !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
      if (S_ISCHR(st.st_mode)) {
        int fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          seekable_ = Seeks(fd);
          ::close(fd);
        }
      }
      return;
    }
    if (!force_) Fail(Fault::Exists, {name_});
  }
  path_ = name_ + kPart;
  if (!force_ && ::access(path_.c_str(), F_OK) == 0) Fail(Fault::Exists, {path_});
}

OutputFile::~OutputFile() {
  if (created_ && !committed_ && !keep_) ::unlink(path_.c_str());
}

void OutputFile::Create() {
  // Whatever --force says: the part file would be renamed over the disc being read. Asked
  // here, once the command's images are attached.
  if (kind_ != Kind::Stdout)
    if (char drive = corvane::DriveHoldingFile(name_))
      Fail(Fault::OfTheDisc, {name_, std::string(1, drive) + ":"});
  if (kind_ != Kind::File) return;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force_ ? O_TRUNC : O_EXCL);
  int fd = ::open(path_.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) Fail(Fault::Exists, {path_});
  if (fd < 0) Fail(Fault::CannotCreate, {path_, Reason()});
  ::close(fd);
  created_ = true;
}

void OutputFile::Commit() {
  if (kind_ != Kind::File) return;
  int done = force_ ? std::rename(path_.c_str(), name_.c_str())
                    : RenameNoReplace(path_.c_str(), name_.c_str());
  if (done != 0) {
    committed_ = true;  // the complete file stays where it is
    if (errno == EEXIST) Fail(Fault::CannotFinish, {path_, name_, "it appeared meanwhile"});
    Fail(Fault::CannotFinish, {path_, name_, Reason()});
  }
  committed_ = true;
}

std::string OutputFile::Abandon() {
  if (kind_ != Kind::File || !created_) return "";
  if (keep_) {
    committed_ = true;
    return "what was written is kept as " + path_;
  }
  ::unlink(path_.c_str());
  created_ = false;
  return "removed " + path_;
}

bool OutputFile::StdoutGone() {
  pollfd out{STDOUT_FILENO, 0, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR);
}

}  // namespace cli

}  // namespace corvane
