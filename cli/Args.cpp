/*
 * Reads a command line in two passes, because the command that decides which options are allowed
 * may stand after them. Parse sorts the words into the command, the option values filed under the
 * row's long name, and the rest, holding back the first option error so that a later --help still
 * wins. Judge then tests the filed options against the command's rows, with Refusal wording what
 * does not fit. The getters read the filed values afterwards, and Text and Number fall back to the
 * row's default.
 */
#include "cli/Args.h"

#include <algorithm>

#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

// A lone "-" is an ordinary word, not an option.
bool IsOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && word != "--";
}

// "-qy" stands for "-q -y" when each letter is a flag.
std::vector<std::string> Briefs(const std::string& word) {
  std::vector<std::string> briefs;
  for (size_t i = 1; i < word.size(); ++i) {
    const std::string brief = {'-', word[i]};
    const OptionRow* row = FindOption(brief);
    // One letter that is no flag keeps the word whole, so an error names the text as typed.
    if (!row || row->kind != ValueKind::Flag) return {word};
    briefs.push_back(brief);
  }
  return briefs;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Why a value does not fit its row; "" when it does.
std::string Refusal(const OptionRow& row, const std::string& value) {
  const std::string name = row.name;
  switch (row.kind) {
    case ValueKind::Number: {
      long n = 0;
      if (ParseWholeNumber(value, n) && n >= row.low && n <= row.high) return "";
      return name + " takes a whole number from " + std::to_string(row.low) + " to " +
             std::to_string(row.high) + ", not " + Quoted(value);
    }
    case ValueKind::Choice: {
      std::string words = ChoiceList(row, "|");
      // Compares whole pieces, so part of a choice does not match: in "8|16|24" the value "16" is
      // found at 2 to 4, while "6" is refused. The last piece has no bar after it and ends the
      // loop.
      for (size_t at = 0;;) {
        size_t end = words.find('|', at);
        if (words.substr(at, end - at) == value) return "";
        if (end == std::string::npos) break;
        at = end + 1;
      }
      std::string list = ChoiceList(row, ", ");
      // Turns "8, 16, 24" into "8, 16 or 24"; a single choice has no comma and stays as it is.
      size_t last = list.rfind(", ");
      if (last != std::string::npos) list.replace(last, 2, " or ");
      return name + " takes " + list + ", not " + Quoted(value);
    }
    default:
      if (row.check) {
        std::string why = row.check(value);
        if (!why.empty()) return name + " " + why + ", not " + Quoted(value);
      }
      return "";
  }
}

}  // namespace

Args Args::Parse(const std::vector<std::string>& words,
                 unsigned (*commandBit)(const std::string& name)) {
  Args args;
  std::string error;
  auto fail = [&](const std::string& why) {
    if (error.empty()) error = why;
  };
  bool optionsEnded = false;
  std::vector<std::string> line = words;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!optionsEnded && line[i].size() > 2 && line[i][0] == '-' && line[i][1] != '-') {
      std::vector<std::string> briefs = Briefs(line[i]);
      if (briefs.size() > 1) {
        // The parts take the bundle's place, so word i is now the first of them and the loop meets
        // the others in turn.
        line.erase(line.begin() + long(i));
        line.insert(line.begin() + long(i), briefs.begin(), briefs.end());
      }
    }
    const std::string word = line[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !IsOption(word)) {
      if (args.command_.empty())
        args.command_ = word;
      else
        args.words_.push_back(word);
      continue;
    }
    std::string name = word, value;
    // Only a long option is split, at its first "=": "--name=a=b" gives "a=b", and "--name="
    // counts as an attached empty value.
    size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
    const bool attached = equals != std::string::npos;
    if (attached) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    const OptionRow* row = FindOption(name);
    if (!row) {
      fail("unknown option " + name);
      continue;
    }
    std::vector<std::string>& values = args.values_[row->name];
    if (row->kind == ValueKind::Flag) {
      if (attached) fail(name + " takes no value");
      // The entry's presence is what Has and Flag test; the empty text only fills it.
      values.assign(1, "");
      continue;
    }
    if (!attached) {
      // A word that looks like an option is taken for one: a value that starts with --
      // has to come with "=".
      if (i + 1 == line.size() || line[i + 1].rfind("--", 0) == 0) {
        fail(name + " needs a value" +
             (i + 1 < line.size() ? " (write " + name + "=" + line[i + 1] + " if that is the value)"
                                  : ""));
        continue;
      }
      // Steps past the value so that the loop does not read it as an option: a word such as "-5"
      // is accepted here as it stands.
      value = line[++i];
    }
    if (row->kind == ValueKind::List)
      values.push_back(value);
    else
      values.assign(1, value);
  }
  // Has to come before the throws below, or a faulty line could not ask for help.
  if (args.Help()) return args;
  if (!args.command_.empty() && !commandBit(args.command_))
    throw UsageError("unknown command " + Quoted(args.command_));
  args.commandBit_ = args.command_.empty() ? 0 : commandBit(args.command_);
  try {
    if (!error.empty()) throw UsageError(error);
    args.Judge(args.commandBit_);
  } catch (const UsageError& e) {
    // Thrown again to attach the command, which the errors caught here do not carry.
    throw UsageError(e.what(), args.command_);
  }
  return args;
}

void Args::Judge(unsigned command) {
  for (const auto& [name, values] : values_) {
    // Parse looked the name up without regard to the command, so a known option may still be
    // foreign to this one.
    const OptionRow* row = FindOption(name, command ? command : kEveryCommand);
    if (!row || (!command && row->commands != kEveryCommand)) {
      if (!command) throw UsageError(name + " belongs to a command, and none was named");
      throw UsageError(name + " is not an option of " + command_);
    }
    for (const std::string& value : values)
      if (std::string why = Refusal(*row, value); !why.empty()) throw UsageError(why);
  }
  // Without a command the mask is 0, so no row counts as required.
  for (const OptionRow& row : Options())
    if ((row.required & command) && !Has(row.name))
      throw UsageError(std::string(row.name) + " " + row.value + " is needed");
}

std::string Args::Text(const std::string& name) const {
  auto it = values_.find(name);
  if (it != values_.end() && !it->second.empty()) return it->second.back();
  const OptionRow* row = FindOption(name, commandBit_ ? commandBit_ : kEveryCommand);
  return row && row->fallback ? row->fallback : "";
}

long Args::Number(const std::string& name) const {
  long n = 0;
  return ParseWholeNumber(Text(name), n) ? n : 0;
}

// Unlike Text, this does not consult the row's fallback: an option not given yields an empty list.
std::vector<std::string> Args::List(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

// Names come in the map's sorted order, not as typed.
std::vector<std::string> Args::Given() const {
  std::vector<std::string> names;
  for (const auto& [name, values] : values_) names.push_back(name);
  return names;
}

}  // namespace cli

}  // namespace corvane
