// corvane help [COMMAND]: the same as corvane [COMMAND] --help.
#include <cstdio>

#include "cli/Command.h"
#include "cli/Help.h"

namespace corvane {

namespace {

int Run(const cli::Args& args) {
  const std::vector<std::string>& words = args.Words();
  // The words are counted first, so words[0] below is read only when there is exactly one.
  if (words.size() > 1) throw cli::UsageError("help takes one command");
  if (words.empty()) {
    std::fputs(cli::ToolHelp().c_str(), stdout);
    return 0;
  }
  // The name must match a registered command exactly; an unknown one is a usage error, while both
  // kinds of help end with status 0.
  auto it = cli::Commands().find(words[0]);
  if (it == cli::Commands().end()) throw cli::UsageError("unknown command \"" + words[0] + "\"");
  std::fputs(cli::CommandHelp(it->second).c_str(), stdout);
  return 0;
}

const cli::Registrar kRegistrar({
    "help",
    cli::kHelpCommand,
    "[COMMAND]",
    "shows the help of a command, or of the tool.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
