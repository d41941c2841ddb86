// A command of the tool: its name, its bit in the option table, the words it takes besides
// options, what it does, and what it runs. Each command lives in a file of its own and
// registers itself; main() finds it by name and turns what it throws into a message and an
// exit status.
#pragma once

#include <map>
#include <string>

#include "cli/Args.h"

namespace corvane {

namespace cli {

struct Command {
  std::string name;
  unsigned bit;          // its CommandBit
  std::string operands;  // words after the options in its usage line ("create AUDIO.wav...")
  std::string summary;   // one line: what it does
  std::string details;   // more, for its help; may be empty
  int (*run)(const Args& args);
};

std::map<std::string, Command>& Commands();
// The bit of a command's name; 0 when no command has it.
unsigned CommandBitOf(const std::string& name);

struct Registrar {
  explicit Registrar(Command command) {
    std::string name = command.name;
    Commands()[name] = std::move(command);
  }
};

}  // namespace cli

}  // namespace corvane
