// A command of the tool: its name, its usage line and what it runs. Each command lives in a
// file of its own and registers itself; main() finds it by name.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

namespace cli {

// A command line that does not fit the command's usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words after the command name. Options are taken out by name; what is left are the
// positional words. Unknown options are an error once the command has taken its own.
class Args {
 public:
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}

  bool Flag(const std::string& name);
  // The value after `name`, or `fallback` when the option is absent.
  std::string Value(const std::string& name, const std::string& fallback = "");
  bool Has(const std::string& name) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> Values(const std::string& name);
  // A whole number in [low, high]; UsageError otherwise.
  long Number(const std::string& name, long fallback, long low, long high);
  // The positional words; UsageError when an option was not taken.
  std::vector<std::string> Rest();

 private:
  std::vector<std::string> words_;
};

// Options that come before the command name and hold for every command.
struct Globals {
  std::vector<std::string> images;  // --image FILE, attached as drives in order
};

struct Command {
  std::string name;
  std::string usage;  // "toc [--drive N] [--json]"
  std::function<int(Args&, const Globals&)> run;
};

std::map<std::string, Command>& Commands();

struct Registrar {
  explicit Registrar(Command command) { Commands()[command.name] = std::move(command); }
};

// A whole decimal number, nothing before or after it (no sign but '-', no blanks): false
// when the text is not one.
bool ParseWholeNumber(const std::string& text, long& n);

// JSON string literal of a UTF-8 text.
std::string JsonString(const std::string& text);

}  // namespace cli

}  // namespace corvane
