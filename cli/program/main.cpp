// corvane: lists drives, shows tables of contents, rips tracks and whole discs, builds disc
// images.
#include <csignal>
#include <string>
#include <vector>

#include "cli/Main.h"

int main(int argc, char** argv) {
  // A reader that goes away shows as a failed write, which each command handles: a rip to
  // a file must not die half-made because its progress had nowhere to go.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) is met as a full disk is: the write fails with "File too
  // large" and the part file is removed, where the signal would kill the tool and leave it.
  std::signal(SIGXFSZ, SIG_IGN);
  return corvane::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
