/*
 * Picks the one row of the library's format table that a rip writes, and builds help text from the
 * same table. An output's extension is matched against the rows in table order, so an earlier row
 * takes an extension that several share. A later row is then reached by --format or by one of its
 * own options. Rows are told apart by address, so the references passed around must point into
 * OutputFormats() itself, not at copies.
 */
#include "cli/Formats.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/FormatSettings.h"

namespace corvane {

namespace cli {

namespace {

using corvane::OutputFormat;

// Splits at "|": "ogg|oga" gives items at 0 and 4, then at becomes 8 and the loop ends. An empty
// list still gives one empty item, because at may equal the size, so callers can take front()
// unchecked.
std::vector<std::string> Extensions(const OutputFormat& format) {
  std::vector<std::string> extensions;
  const std::string list = format.Extensions;
  for (size_t at = 0; at <= list.size();) {
    size_t end = std::min(list.find('|', at), list.size());
    extensions.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return extensions;
}

// The comparison minds case, and ExtensionOf hands over lower case. The empty test keeps a file
// without extension from matching an empty item.
bool HasExtension(const OutputFormat& format, const std::string& extension) {
  const std::vector<std::string> own = Extensions(format);
  return !extension.empty() && std::find(own.begin(), own.end(), extension) != own.end();
}

// A format that writes the files of an earlier format's first extension: the options of
// its own tell it apart.
const OutputFormat* EarlierWithExtension(const OutputFormat& format) {
  for (const OutputFormat& row : corvane::OutputFormats()) {
    // Reaching the row itself means that no earlier row claims it, so the search never looks at
    // later ones.
    if (&row == &format) return nullptr;
    if (HasExtension(format, Extensions(row).front())) return &row;
  }
  return nullptr;
}

// The options of the format named `word`.
std::vector<std::string> OptionsOf(const char* word) {
  std::vector<std::string> names;
  if (const FormatSettings* settings = SettingsOfFormat(word))
    for (const OptionRow& row : settings->options) names.push_back(row.name);
  return names;
}

bool AnyGiven(const Args& args, const char* word) {
  for (const std::string& name : OptionsOf(word))
    if (args.Has(name)) return true;
  return false;
}

// The extension of a file name, in lower case; "" without one.
std::string ExtensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A dot at the start marks a hidden file, not an extension: ".wav" gives "". Cutting at the
  // slash first keeps a dot in a folder's name from counting.
  if (dot == std::string::npos || dot == 0) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// "a, b and c".
std::string Listed(const std::vector<std::string>& items, const std::string& last) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out.append(i == 0 ? "" : i + 1 == items.size() ? last : ", ").append(items[i]);
  return out;
}

}  // namespace

const OutputFormat& FormatNamed(const std::string& word) {
  for (const OutputFormat& row : corvane::OutputFormats())
    if (word == row.Word) return row;
  return corvane::OutputFormats().front();
}

const OutputFormat& ChooseFormat(const Args& args, const std::string& output) {
  const std::string extension = output == "-" ? "" : ExtensionOf(output);
  const OutputFormat* told = nullptr;
  for (const OutputFormat& row : corvane::OutputFormats())
    if (!told && HasExtension(row, extension)) told = &row;
  if (args.Has("--format")) {
    const std::string word = args.Text("--format");
    const OutputFormat* chosen = &FormatNamed(word);
    // An extension that no row knows leaves told null, so --format may write any such name; only
    // an extension belonging to other formats contradicts it.
    if (told && !HasExtension(*chosen, extension))
      throw UsageError("--format " + word + " does not write ." + extension + " files (" + output +
                       " is named as " + told->Name + ")");
    return *chosen;
  }
  // Past this check told is not null, so the loop below cannot match rows for which
  // EarlierWithExtension gives nullptr.
  if (!told)
    throw UsageError("--format is needed: " + (output == "-"
                                                   ? std::string("standard output has no extension")
                                                   : output + " has no extension that tells one"));
  // A .wav with a compression manager format asked for is that kind of WAV.
  for (const OutputFormat& row : corvane::OutputFormats())
    if (EarlierWithExtension(row) == told && AnyGiven(args, row.Word)) return row;
  return *told;
}

const char* FormatWords() {
  // Built once and kept static, so the pointer handed to the option table stays valid.
  static const std::string words = [] {
    std::string list;
    for (const OutputFormat& row : corvane::OutputFormats())
      list.append(list.empty() ? "" : "|").append(row.Word);
    return list;
  }();
  return words.c_str();
}

const char* FormatByExtensionHelp() {
  static const std::string help = [] {
    std::vector<std::string> extensions, others;
    for (const OutputFormat& row : corvane::OutputFormats()) {
      // Such a row cannot be told by extension alone, so it is described by the options that
      // select it, after the plain extensions.
      if (const OutputFormat* earlier = EarlierWithExtension(row)) {
        others.push_back(std::string(row.Word) + " when " + Listed(OptionsOf(row.Word), " or ") +
                         " is given with a ." + Extensions(*earlier).front());
        continue;
      }
      extensions.push_back("." + Extensions(row).front());
    }
    std::string text = "the output format (default: told by the output's extension: ";
    text.append(Listed(extensions, ", "));
    for (const std::string& other : others) text.append("; ").append(other);
    return text.append(")");
  }();
  return help.c_str();
}

const std::string& StreamingFormatNames() {
  static const std::string names = [] {
    std::vector<std::string> streaming;
    for (const OutputFormat& row : corvane::OutputFormats())
      if (row.Needs == corvane::OUTPUT_ANY && !EarlierWithExtension(row))
        streaming.push_back(row.Name);
    return Listed(streaming, " and ");
  }();
  return names;
}

}  // namespace cli

}  // namespace corvane
