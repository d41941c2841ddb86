#include "cli/Main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Help.h"
#include "cli/OutputFile.h"
#include "corvane/Error.h"

namespace corvane {

namespace cli {

namespace {

// "corvane rip: " for a command's messages, "corvane: " before one is known.
std::string Prefix(const std::string& command) {
  return command.empty() ? "corvane: " : "corvane " + command + ": ";
}

int Run(const std::vector<std::string>& words, std::string& command) {
  const Args args = Args::Parse(words, CommandBitOf);
  command = args.Command();
  auto it = Commands().find(command);
  if (args.Help()) {
    std::fputs(it == Commands().end() ? ToolHelp().c_str() : CommandHelp(it->second).c_str(),
               stdout);
    return 0;
  }
  if (args.Version()) {
    std::printf("corvane %s\n", CORVANE_VERSION);
    return 0;
  }
  if (it == Commands().end()) throw UsageError("no command given");
  return it->second.run(args);
}

// What a command printed must have reached standard output: a full disk is a failure, and
// a reader that went away ends the command as it would have ended it without SIGPIPE.
int Delivered(int status, const std::string& command) {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const int reason = errno;
  if (!failed) return status;
  std::clearerr(stdout);
  if (reason == EPIPE || OutputFile::StdoutGone()) return 128 + SIGPIPE;
  // A write that failed before the last flush left no reason behind.
  if (reason)
    std::fprintf(stderr, "%scannot write to standard output: %s\n", Prefix(command).c_str(),
                 std::strerror(reason));
  else
    std::fprintf(stderr, "%scannot write to standard output\n", Prefix(command).c_str());
  return status == 0 ? kExitFailure : status;
}

}  // namespace

int Main(const std::vector<std::string>& words) {
  std::string command;
  int status = kExitFailure;
  try {
    status = Run(words, command);
  } catch (const UsageError& e) {
    if (command.empty()) command = e.command;
    const std::string help = command.empty() ? "corvane --help" : "corvane " + command + " --help";
    std::fprintf(stderr, "%s%s (see %s)\n", Prefix(command).c_str(), e.what(), help.c_str());
    status = kExitUsage;
  } catch (const Failure& e) {
    if (e.number)
      std::fprintf(stderr, "%s%s (error %d)\n", Prefix(command).c_str(), e.what(), e.number);
    else
      std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), e.what());
    status = e.exitStatus;
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "%s%s (error %d)\n", Prefix(command).c_str(), e.what(), e.Number());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), e.what());
  }
  return Delivered(status, command);
}

}  // namespace cli

}  // namespace corvane
