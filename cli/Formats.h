// The output formats of a rip: the word --format takes, the file extensions that tell it,
// and what it needs of the destination it is written to.
#pragma once

#include <string>

#include "cli/Args.h"
#include "corvane/CorvaneTypes.h"

namespace corvane {

namespace cli {

// What a format's encoder needs of its destination.
enum class Destination {
  Stream,  // anything it can write to, a pipe too
  Seek,    // one it can seek in: its head is written last
  File,    // a regular file: it reads back what it wrote
};

struct FormatRow {
  const char* word;
  corvane::eConvertTo format;
  const char* extensions;  // "ogg|oga"
  Destination needs;
  const char* name;  // for messages: "Monkey's Audio"
};

const FormatRow& FormatOf(corvane::eConvertTo format);
// The format --format names by `word`; the first row for a word the option table refuses.
const FormatRow& FormatNamed(const std::string& word);

// The format of a rip to `output`: --format, else the one its extension tells. UsageError
// when neither tells one, or when --format and the extension contradict each other.
const FormatRow& ChooseFormat(const Args& args, const std::string& output);

}  // namespace cli

}  // namespace corvane
