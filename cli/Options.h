// The tool's options: one table from which the parser, the usage lines, every command's help
// and the README's option list are made. An option is one row per set of commands that
// read it alike; a name may have a row per command when its meaning differs (--output).
#pragma once

#include <span>
#include <string>

namespace corvane {

namespace cli {

// The commands, as bits of a row's `commands`.
enum CommandBit : unsigned {
  kDrives = 1u << 0,
  kToc = 1u << 1,
  kRip = 1u << 2,
  kRead = 1u << 3,
  kImage = 1u << 4,
  kCodecs = 1u << 5,
  kHelpCommand = 1u << 6,
  kRipDisc = 1u << 7,
  kLookup = 1u << 8,
  kCheckLog = 1u << 9,
  kEveryCommand = ~0u,  // options that hold for the whole line
};

enum class ValueKind {
  Flag,    // no value
  Text,    // any text, or what the row's check takes
  Number,  // a whole number from `low` to `high`
  Choice,  // one of the words of `choices`
  List,    // repeatable: every value counts, in order
};

// Answers why a value is refused ("takes YYYY, YYYY-MM or YYYY-MM-DD"), or "" when it is fine.
using ValueCheck = std::string (*)(const std::string& value);

struct OptionRow {
  const char* name = nullptr;  // "--track"
  char brief = 0;              // 'y' for -y; 0 for none
  ValueKind kind = ValueKind::Flag;
  const char* value = nullptr;     // the value's name in usage and help: "T", "FILE"
  long low = 0, high = 0;          // a Number's range
  const char* choices = nullptr;   // a Choice's words, "|" between them
  const char* fallback = nullptr;  // the value when the option is not given (the default)
  const char* help = nullptr;      // what it does
  unsigned commands = 0;           // the commands that take it
  unsigned required = 0;           // the commands that need it
  const char* format = nullptr;    // the --format it belongs to ("mp3"); nullptr for any
  const char* group = nullptr;     // its heading in a command's help
  ValueCheck check = nullptr;
};

std::span<const OptionRow> Options();

// The row of option `name` ("--track", "-y") for a command; nullptr when the command does
// not take it. A command of 0 finds the first row of that name.
const OptionRow* FindOption(const std::string& name, unsigned command = 0);

// Splits a Choice row's words.
std::string ChoiceList(const OptionRow& row, const std::string& separator);

}  // namespace cli

}  // namespace corvane
