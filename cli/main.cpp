// corvane: lists drives, shows tables of contents, rips tracks, builds disc images.
// The one place that turns failures into messages and exit statuses.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Help.h"
#include "corvane/Error.h"

using namespace corvane;

namespace {

// "corvane rip: " for a command's messages, "corvane: " before one is known.
std::string Prefix(const std::string& command) {
  return command.empty() ? "corvane: " : "corvane " + command + ": ";
}

int Run(const std::vector<std::string>& words, std::string& command) {
  const cli::Args args = cli::Args::Parse(words, cli::CommandBitOf);
  command = args.Command();
  auto it = cli::Commands().find(command);
  if (args.Help()) {
    std::fputs(it == cli::Commands().end() ? cli::ToolHelp().c_str()
                                           : cli::CommandHelp(it->second).c_str(),
               stdout);
    return 0;
  }
  if (args.Version()) {
    std::printf("corvane %s\n", CORVANE_VERSION);
    return 0;
  }
  if (it == cli::Commands().end()) throw cli::UsageError("no command given");
  return it->second.run(args);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away shows as a failed write, which each command handles: a rip to
  // a file must not die half-made because its progress had nowhere to go.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> words(argv + 1, argv + argc);
  std::string command;
  try {
    return Run(words, command);
  } catch (const cli::UsageError& e) {
    if (command.empty()) command = e.command;
    const std::string help = command.empty() ? "corvane --help" : "corvane " + command + " --help";
    std::fprintf(stderr, "%s%s (see %s)\n", Prefix(command).c_str(), e.what(), help.c_str());
    return cli::kExitUsage;
  } catch (const cli::Failure& e) {
    if (e.number)
      std::fprintf(stderr, "%s%s (error %d)\n", Prefix(command).c_str(), e.what(), e.number);
    else
      std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), e.what());
    return e.exit_status;
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "%s%s (error %d)\n", Prefix(command).c_str(), e.what(), e.Number());
    return cli::kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), e.what());
    return cli::kExitFailure;
  }
}
