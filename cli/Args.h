// A command line read against the option table: the command, the options given (each
// checked by its row), and the words that are neither. Options may come anywhere, before or
// after the command, as --name VALUE or --name=VALUE; a repeated option's last value counts
// (a List keeps them all); "--" ends the options.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace corvane {

namespace cli {

// A command line that does not fit: one line says what, and how to get help.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& text, std::string command = {})
      : std::runtime_error(text), command(std::move(command)) {}
  std::string command;  // the command named on the line, when it is one
};

class Args {
 public:
  // `commandBit` tells the bit of a command name; 0 for a word that names none. UsageError
  // for anything the table refuses, unless help was asked for (then Help() is true and the
  // rest is not judged).
  static Args Parse(const std::vector<std::string>& words,
                    unsigned (*commandBit)(const std::string& name));

  const std::string& Command() const { return command_; }
  bool Help() const { return Flag("--help"); }
  bool Version() const { return Flag("--version"); }
  bool Quiet() const { return Flag("--quiet"); }

  // Whether the option was on the line.
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  bool Flag(const std::string& name) const { return Has(name); }
  // The option's value, else its row's fallback, else "".
  std::string Text(const std::string& name) const;
  // The value of a Number (or a Choice of numbers) row, else its fallback, else 0.
  long Number(const std::string& name) const;
  // Every value of a List row, in order.
  std::vector<std::string> List(const std::string& name) const;
  // The words after the command that are no option or value.
  const std::vector<std::string>& Words() const { return words_; }
  // The options given, by name.
  std::vector<std::string> Given() const;

 private:
  void Judge(unsigned command);

  std::string command_;
  std::map<std::string, std::vector<std::string>> values_;  // by the row's long name
  std::vector<std::string> words_;
  unsigned commandBit_ = 0;
};

}  // namespace cli

}  // namespace corvane
