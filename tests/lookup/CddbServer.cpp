/*
 * Runs the Python CDDB server as a child process for the lifetime of the object. The constructor
 * writes the entries into a temporary directory, forks, and blocks until the child has printed its
 * port to a pipe; the destructor kills it. Received reads the log the server keeps in the same
 * directory, so it can be called while the server runs.
 */
#include "tests/lookup/CddbServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace corvane {

namespace testutil {

CddbServer::CddbServer(const std::vector<Entry>& entries, const std::vector<std::string>& options) {
  for (const Entry& e : entries) {
    std::filesystem::create_directories(dir_.File("db/" + e.category));
    WriteFile(dir_.File("db/" + e.category + "/" + e.discid),
              std::vector<uint8_t>(e.text.begin(), e.text.end()));
  }
  // Needed when there are no entries, as the loop then makes no directory.
  std::filesystem::create_directories(dir_.File("db"));
  std::vector<std::string> args = {
      "python3", std::string(CORVANE_SOURCE_DIR) + "/tests/tools/cddb_server.py",
      "--db",    dir_.File("db"),
      "--log",   dir_.File("log")};
  args.insert(args.end(), options.begin(), options.end());
  // Made before the fork: the child of a threaded process may only call what is safe in a
  // signal handler.
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change from here until execvp.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  // Taken before the fork: if the parent dies before prctl takes effect, no signal comes, and the
  // child notices by its changed parent.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // A test that is killed must not leave an endless sender behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // With this end left open the read below would never see the end of the pipe if the child died
  // early.
  close(out[1]);
  // The server's first line is its port.
  FILE* port = fdopen(out[0], "r");
  unsigned value = 0;
  if (!port || std::fscanf(port, "%u", &value) != 1)
    ADD_FAILURE() << "the CDDB test server did not start";
  if (port) std::fclose(port);
  port_ = uint16_t(value);
}

CddbServer::~CddbServer() {
  // No child was started. kill with -1 would signal every process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::vector<std::string> CddbServer::Received() const {
  std::vector<uint8_t> bytes;
  if (std::filesystem::exists(dir_.File("log"))) bytes = ReadFile(dir_.File("log"));
  std::vector<std::string> lines;
  std::string text(bytes.begin(), bytes.end());
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // Keeps the line end with its line; a last line without one is taken as it stands.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace testutil

}  // namespace corvane
