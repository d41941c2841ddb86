// The output formats the ripper control writes, one row each: its number for ConvertTo,
// its name, a short word for it, the extensions of its files, and what its encoder needs
// of the file it writes. A host lists formats, names them and chooses files for them from
// here; the corvane tool takes its --format words and extension rules from here too.
//
// The rows are the library's own, constant for its lifetime: nothing is owned by the
// caller, and they may be read from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "corvane/CorvaneTypes.h"
#include "corvane/Export.h"

namespace corvane {

// What a format's encoder needs of the file it writes.
enum eOutputNeeds : int32_t {
  OUTPUT_ANY = 0,       // anything it can write to from start to end, a pipe too
  OUTPUT_SEEKABLE = 1,  // a file it can seek in: it writes its header last
  OUTPUT_REGULAR = 2,   // a regular file: it reads back what it wrote; anything else (a
                        // pipe, a device) takes a stream whose header lacks the file's
                        // size and duration, which players must then work out themselves
};

struct OutputFormat {
  eConvertTo Format;       // the value ConvertTo takes
  const char* Name;        // for people: "Monkey's Audio"
  const char* Word;        // lower case, unique: "ape" (the tool's --format takes it)
  const char* Extensions;  // of its files, without dots, "|" between them: "ogg|oga"; the
                           // first is the one to give a new file
  eOutputNeeds Needs;
};

// Every format, in the order the control makes their encoders in Init (formats that share
// an encoder follow the one that makes it: CONVERT_TO_ACM is the WAV writer's).
CORVANE_API std::span<const OutputFormat> OutputFormats();

// The row of `format`; nullptr for a number that is no format.
CORVANE_API const OutputFormat* FindOutputFormat(int32_t format);

}  // namespace corvane
