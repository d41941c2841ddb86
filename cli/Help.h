// The help texts, made from the command list and the option table.
#pragma once

#include <string>

#include "cli/Command.h"

namespace corvane {

namespace cli {

// `corvane --help`: the commands, the options of every command, the conventions.
std::string ToolHelp();
// `corvane COMMAND --help`: its usage line and every option it takes, grouped.
std::string CommandHelp(const Command& command);

}  // namespace cli

}  // namespace corvane
