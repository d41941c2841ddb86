#include "cli/Formats.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace corvane {

namespace cli {

namespace {

const FormatRow kFormats[] = {
    {"wav", corvane::CONVERT_TO_WAV, "wav", Destination::Stream, "WAV"},
    {"acm", corvane::CONVERT_TO_ACM, "wav", Destination::Stream, "WAV"},
    {"mp3", corvane::CONVERT_TO_MP3, "mp3", Destination::Stream, "MP3"},
    {"ogg", corvane::CONVERT_TO_OGG, "ogg|oga", Destination::Stream, "Ogg Vorbis"},
    {"ape", corvane::CONVERT_TO_APE, "ape", Destination::Seek, "Monkey's Audio"},
    {"wma", corvane::CONVERT_TO_WMA, "wma", Destination::File, "Windows Media Audio"},
};

bool HasExtension(const FormatRow& row, const std::string& extension) {
  std::string list = std::string("|") + row.extensions + "|";
  return !extension.empty() && list.find("|" + extension + "|") != std::string::npos;
}

// The extension of a file name, in lower case; "" without one.
std::string ExtensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

const FormatRow& FormatOf(corvane::eConvertTo format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return row;
  return kFormats[0];
}

const FormatRow& FormatNamed(const std::string& word) {
  for (const FormatRow& row : kFormats)
    if (word == row.word) return row;
  return kFormats[0];
}

const FormatRow& ChooseFormat(const Args& args, const std::string& output) {
  const std::string extension = output == "-" ? "" : ExtensionOf(output);
  const FormatRow* told = nullptr;
  for (const FormatRow& row : kFormats)
    if (!told && HasExtension(row, extension)) told = &row;
  if (args.Has("--format")) {
    const std::string word = args.Text("--format");
    const FormatRow* chosen = &FormatNamed(word);
    if (told && !HasExtension(*chosen, extension))
      throw UsageError("--format " + word + " does not write ." + extension + " files (" + output +
                       " is named as " + told->name + ")");
    return *chosen;
  }
  if (!told)
    throw UsageError("--format is needed: " + (output == "-"
                                                   ? std::string("standard output has no extension")
                                                   : output + " has no extension that tells one"));
  // A .wav with a compression manager format asked for is that kind of WAV.
  if (told->format == corvane::CONVERT_TO_WAV &&
      (args.Has("--acm-tag") || args.Has("--acm-format")))
    return FormatOf(corvane::CONVERT_TO_ACM);
  return *told;
}

}  // namespace cli

}  // namespace corvane
