// The output format of a rip as the tool chooses it: the word --format takes, else the
// extension of the file written, from the library's format rows (corvane/OutputFormats.h).
#pragma once

#include <string>

#include "cli/Args.h"
#include "corvane/OutputFormats.h"

namespace corvane {

namespace cli {

// The format --format names by `word`; the first row for a word the option table refuses.
const corvane::OutputFormat& FormatNamed(const std::string& word);

// The format of a rip to `output`: --format, else the one its extension tells. UsageError
// when neither tells one, or when --format and the extension contradict each other.
const corvane::OutputFormat& ChooseFormat(const Args& args, const std::string& output);

// The --format words, "|" between them.
const char* FormatWords();
// What --format takes when it is not given: the extensions that tell a format, and which
// option tells apart the formats of one extension.
const char* FormatByExtensionHelp();
// The names of the formats that can be written to a pipe: "WAV, MP3 and Ogg Vorbis".
const std::string& StreamingFormatNames();

}  // namespace cli

}  // namespace corvane
