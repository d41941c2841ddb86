/*
 * Holds the commands in a map built on its first use, so registrars may run in whatever order
 * start-up takes.
 */
#include "cli/Command.h"

namespace corvane {

namespace cli {

std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

unsigned CommandBitOf(const std::string& name) {
  auto it = Commands().find(name);
  return it == Commands().end() ? 0 : it->second.bit;
}

}  // namespace cli

}  // namespace corvane
