// The output formats of a rip: the word --format takes, the file extensions that tell it,
// and whether it can be written front to back into a pipe.
#pragma once

#include <string>

#include "cli/Args.h"
#include "corvane/CorvaneTypes.h"

namespace corvane {

namespace cli {

struct FormatRow {
  const char* word;
  corvane::eConvertTo format;
  const char* extensions;  // "ogg|oga"
  bool streams;            // false: the file's head is written last, so it must seek
  const char* name;        // for messages: "Monkey's Audio"
};

const FormatRow& FormatOf(corvane::eConvertTo format);

// The format of a rip to `output`: --format, else the one its extension tells. UsageError
// when neither tells one, or when --format and the extension contradict each other.
const FormatRow& ChooseFormat(const Args& args, const std::string& output);

}  // namespace cli

}  // namespace corvane
