/*
 * Lays out the help texts from Commands() and Options(), so a new command or option row shows up
 * without a change here. CommandHelp prints a usage line, the command's own options under their
 * headings, and last the options of every command, which ToolHelp prints too. Each option goes
 * through Names for its left column and Described for its text, and Wrapped breaks the result into
 * lines. The order of the option table is the order on the screen.
 */
#include "cli/Help.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace corvane {

namespace cli {

namespace {

constexpr size_t kWidth = 79;
constexpr size_t kNameColumn = 26;

// `text` in lines of at most kWidth, the first after `lead`, the others indented to it.
std::string Wrapped(const std::string& lead, const std::string& text, size_t indent) {
  std::string out = lead, line;
  size_t column = lead.size();
  // A lead that reaches the indent stands on a line of its own. With an indent of 26, "  --backend
  // auto|spti|ioctl|aspi" takes 32 columns, so its text starts on the next line, while a lead of
  // 25 leaves one space.
  if (!lead.empty() && column >= indent) {
    out.append("\n").append(indent, ' ');
    column = indent;
  } else {
    out += std::string(indent - column, ' ');
    column = indent;
  }
  // Reading word by word folds line breaks and runs of spaces in the text into single spaces.
  std::istringstream words(text);
  bool first = true;
  for (std::string word; words >> word;) {
    // At column 70 a word of 8 letters still fits (70 + 1 + 8 = 79), one of 9 does not. The first
    // word of a line is put out whatever its length, so an overlong word cannot cause an empty
    // line.
    if (!first && column + 1 + word.size() > kWidth) {
      out.append("\n").append(indent, ' ');
      column = indent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

std::string Names(const OptionRow& row) {
  std::string names = "  ";
  if (row.brief) names.append(1, '-').append(1, row.brief).append(", ");
  names += row.name;
  // A short list of words stands for the value itself.
  if (row.kind != ValueKind::Flag)
    names.append(" ").append(row.value ? row.value : ChoiceList(row, "|"));
  return names;
}

// When value replaces the choices in the name column, the choices are listed after the text
// instead.
std::string Described(const OptionRow& row) {
  std::string text = row.help;
  if (row.kind == ValueKind::Choice && row.value) text.append(": ").append(ChoiceList(row, ", "));
  if (row.fallback) text.append(" (default: ").append(row.fallback).append(")");
  return Wrapped(Names(row), text, kNameColumn);
}

std::string UsageLine(const Command& command) {
  std::string usage = "usage: corvane [--image FILE.cue]... " + command.name;
  // The value is appended unchecked, so a required row must set one.
  for (const OptionRow& row : Options())
    if (row.required & command.bit) usage += std::string(" ") + row.name + " " + row.value;
  bool more = std::any_of(Options().begin(), Options().end(), [&](const OptionRow& row) {
    return (row.commands & command.bit) && !(row.required & command.bit) &&
           row.commands != kEveryCommand;
  });
  if (more) usage += " [OPTIONS]";
  if (!command.operands.empty()) usage += " " + command.operands;
  return usage + "\n";
}

std::string GlobalOptions() {
  std::string out = "Options of every command:\n";
  for (const OptionRow& row : Options())
    if (row.commands == kEveryCommand) out += Described(row);
  return out;
}

}  // namespace

std::string ToolHelp() {
  std::string out =
      "usage: corvane [--image FILE.cue]... COMMAND [OPTIONS]\n\n"
      "Rips the tracks of audio CDs (and of disc images) to WAV, MP3, Ogg Vorbis, Monkey's\n"
      "Audio and WMA files.\n\nCommands:\n";
  for (const auto& [name, command] : Commands())
    out += Wrapped(std::string("  ").append(name), command.summary, 12);
  out.append("\n").append(GlobalOptions());
  out += "\nOptions may come before or after the command, as --name VALUE or --name=VALUE; a\n"
         "value that begins with -- needs the = form. The last of a repeated option counts.\n"
         "One-letter flags go together: -qy is -q -y.\n"
         "Run corvane COMMAND --help for the options of a command.\n\n"
         "Standard output carries data only (--output -, --json); progress and messages go\n"
         "to standard error.\n\n"
         "Exit status: 0 done; 1 failed (drive, disc, track, file or encoder); 2 usage error,\n"
         "an output file that exists among them; 128 + N stopped by signal N (130 for\n"
         "Ctrl-C, 143 for SIGTERM, 129 for SIGHUP); 141 the reader of standard output went\n"
         "away.\n";
  return out;
}

std::string CommandHelp(const Command& command) {
  std::string summary = command.summary;
  if (!summary.empty()) summary[0] = char(std::toupper(static_cast<unsigned char>(summary[0])));
  std::string out = UsageLine(command);
  out.append("\n").append(Wrapped("", summary, 0));
  if (!command.details.empty()) out.append("\n").append(Wrapped("", command.details, 0));
  // No heading reads "?", so the first row printed gets its heading.
  std::string group = "?";
  for (const OptionRow& row : Options()) {
    if (!(row.commands & command.bit) || row.commands == kEveryCommand) continue;
    std::string heading = row.group ? row.group : "Options";
    // A heading appears whenever it differs from the row before, so rows of one group must be
    // neighbours in the table or it is printed again.
    if (heading != group) out.append("\n").append(Wrapped("", heading + ":", 0));
    group = heading;
    out += Described(row);
  }
  return out + "\n" + GlobalOptions();
}

}  // namespace cli

}  // namespace corvane
