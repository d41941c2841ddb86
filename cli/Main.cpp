#include "cli/Main.h"

#include <cstdio>
#include <exception>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/Help.h"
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

}  // namespace

int Main(const std::vector<std::string>& words) {
  std::string command;
  try {
    return Run(words, command);
  } catch (const UsageError& e) {
    if (command.empty()) command = e.command;
    const std::string help = command.empty() ? "corvane --help" : "corvane " + command + " --help";
    std::fprintf(stderr, "%s%s (see %s)\n", Prefix(command).c_str(), e.what(), help.c_str());
    return kExitUsage;
  } catch (const Failure& e) {
    if (e.number)
      std::fprintf(stderr, "%s%s (error %d)\n", Prefix(command).c_str(), e.what(), e.number);
    else
      std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), e.what());
    return e.exitStatus;
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "%s%s (error %d)\n", Prefix(command).c_str(), e.what(), e.Number());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s%s\n", Prefix(command).c_str(), e.what());
    return kExitFailure;
  }
}

}  // namespace cli

}  // namespace corvane
