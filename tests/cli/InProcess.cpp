/*
 * Runs the tool's main function inside the calling process with descriptors 1 and 2 pointed at
 * files in a temporary directory, then restores them and reads the files into the result.
 */
#include "InProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "cli/Main.h"

namespace corvane {

namespace testutil {

namespace {

// Standard output or error sent to a file while the object lives.
class Caught {
 public:
  Caught(int fd, const std::string& path) : fd_(fd), saved_(::dup(fd)) {
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved_ < 0 || file < 0 || ::dup2(file, fd) < 0) throw std::runtime_error("cannot catch");
    ::close(file);
  }
  ~Caught() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_, saved_;
};

}  // namespace

RunResult ToolInProcess(const std::vector<std::string>& words) {
  TempDir dir;
  RunResult result{};
  std::fflush(stdout);
  std::fflush(stderr);
  {
    Caught out(STDOUT_FILENO, dir.File("out")), err(STDERR_FILENO, dir.File("err"));
    result.status = cli::Main(words);
    // Flushed while the descriptors still lead to the files: text left in the stdio buffers would
    // go to the real output once the block's destructors have run.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  result.output = ReadText(dir.File("out"));
  result.error = ReadText(dir.File("err"));
  return result;
}

}  // namespace testutil

}  // namespace corvane
