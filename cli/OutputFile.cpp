#include "cli/OutputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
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

// NAME.part, its name cut where NAME is too long for the suffix (a file name takes 255
// bytes): a name the user may give must not fail for the part file's sake.
std::string PartName(const std::string& name) {
  constexpr size_t kLongestFileName = 255;
  const size_t slash = name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t room = kLongestFileName - (sizeof kPart - 1);
  if (name.size() - base <= room) return name + kPart;
  return name.substr(0, base + room) + kPart;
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
  path_ = PartName(name_);
  if (!force_ && ::access(path_.c_str(), F_OK) == 0) Fail(Fault::Exists, {path_});
}

OutputFile::~OutputFile() {
  if (created_ && !committed_ && !keep_) ::unlink(path_.c_str());
  Release();
}

void OutputFile::Create() {
  // Whatever --force says: the part file would be renamed over the disc being read. Asked
  // here, once the command's images are attached.
  if (kind_ != Kind::Stdout)
    if (char drive = corvane::DriveHoldingFile(name_))
      Fail(Fault::OfTheDisc, {name_, std::string(1, drive) + ":"});
  if (kind_ != Kind::File) return;
  // The part file is this run's alone: made new, and locked for as long as the run has it,
  // so that another run (with --force) takes only a part file nobody is writing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      if (!force_) Fail(Fault::Exists, {path_});
      RemoveLeftover();
      continue;
    }
    if (fd < 0) Fail(Fault::CannotCreate, {path_, Reason()});
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && Names(fd)) {
      fd_ = fd;
      created_ = true;
      return;
    }
    // Another run took the new file for a leftover in the moment before it was locked.
    ::close(fd);
  }
  Fail(Fault::Busy, {path_});
}

void OutputFile::RemoveLeftover() {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;  // gone meanwhile: the next attempt makes it
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!free) {
    ::close(fd);
    Fail(Fault::Busy, {path_});
  }
  if (Names(fd)) ::unlink(path_.c_str());
  ::close(fd);
}

bool OutputFile::Names(int fd) const {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void OutputFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void OutputFile::Commit() {
  if (kind_ != Kind::File) return;
  int done = force_ ? std::rename(path_.c_str(), name_.c_str())
                    : RenameNoReplace(path_.c_str(), name_.c_str());
  if (done != 0) {
    const int reason = errno;
    committed_ = true;
    Release();
    if (::access(path_.c_str(), F_OK) != 0)
      Fail(Fault::CannotFinishLost, {path_, name_, std::strerror(reason)});
    // The complete file stays where it is.
    if (reason == EEXIST) Fail(Fault::CannotFinish, {path_, name_, "it appeared meanwhile"});
    Fail(Fault::CannotFinish, {path_, name_, std::strerror(reason)});
  }
  committed_ = true;
  Release();
}

std::string OutputFile::Abandon() {
  // A file whose rename failed stays where it is, as its Failure said.
  if (kind_ != Kind::File || !created_ || committed_) return "";
  if (keep_) {
    committed_ = true;
    Release();
    return "what was written is kept as " + path_;
  }
  ::unlink(path_.c_str());
  Release();
  created_ = false;
  return "removed " + path_;
}

bool OutputFile::StdoutGone() {
  pollfd out{STDOUT_FILENO, 0, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR);
}

}  // namespace cli

}  // namespace corvane
