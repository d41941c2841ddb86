/*
 * Keeps the one table of command line options that both lookup and help work from. The commands'
 * rows come first and the formats' rows are added behind them, once, on the first call of
 * Options(). A row is identified by its name together with its command bits, since commands may
 * share a name with different meanings, as --json and --output do. FindOption therefore takes the
 * command as well as the name. The table is built with help from the format functions, so these
 * must not call Options() themselves: entering the initialisation of a static a second time is
 * undefined.
 */
#include "cli/Options.h"

#include <iterator>
#include <string>
#include <vector>

#include "cli/FileNames.h"
#include "cli/FormatSettings.h"
#include "cli/Formats.h"
#include "cli/TrackList.h"
#include "cli/Values.h"

namespace corvane {

namespace cli {

namespace {

using K = ValueKind;

// The commands that take --drive. Each mask here is a set of command bits, and a row applies to a
// command when its mask holds that command's bit, so adding a bit gives the command every row that
// uses the mask.
constexpr unsigned kDriveCommands = kToc | kRip | kRead | kRipDisc | kLookup;
// The commands that ask the disc database.
constexpr unsigned kAsking = kRipDisc | kLookup;
// The commands that take --force. The --keep-partial row spells out its own, shorter set, because
// image does not take that option; a command added here does not gain it.
constexpr unsigned kFileCommands = kRip | kRead | kImage | kRipDisc;
// The commands that encode: every format's options.
constexpr unsigned kEncoding = kRip | kRipDisc;

// Group headings are compared by their text when help is printed, and a colon is added there. Rows
// of one group share a constant so that a change of wording cannot split them under two headings.
// Rows without a group appear under "Options".
constexpr char kDatabase[] = "Disc lookup (a CDDB-protocol database)";
// For rip and read this heading covers --offset alone; the other rows of the group belong to
// rip-disc.
constexpr char kSecure[] = "Secure ripping";
// The rows of this group belong to rip only.
constexpr char kTags[] = "Tags (every format; WAV keeps them in a LIST/INFO chunk)";

// The help of rip's --output is made at run time because the formats that can be streamed are
// known from the format table. The --output rows of read and image have fixed texts of their own.
const char* OutputHelp() {
  // With the names "WAV, MP3 and Ogg Vorbis" the text reads "or - for standard output (WAV, MP3
  // and Ogg Vorbis stream); a file is written as FILE.part".
  static const std::string help = std::string("the file to write, or - for standard output (")
                                      .append(StreamingFormatNames())
                                      .append(
                                          " stream); a file is written as FILE.part and "
                                          "renamed when complete");
  // The pointer goes into a row that lives as long as the program, which is why the string behind
  // it is static.
  return help.c_str();
}

// The options of every command; each format's own options follow them (cli/FormatSettings).
// Made on first use: some rows are made from the format tables.
std::span<const OptionRow> CommandRows() {
  // Rules for a new row: its fields stand in the order OptionRow declares them, as designated
  // initialisers demand. Rows of the same name need masks that do not overlap, or the later one is
  // never found for the shared command. Every bit in required must also be in commands, because
  // the usage line goes by the first and lookup by the second; a required row also needs a value
  // to show there. A Choice row without a value, like rip's --format, shows its words in the name
  // column; rip-disc's sets FORMAT and has them listed after the help text.
  static const OptionRow kOptions[] = {
      // The whole line.
      {.name = "--image",
       .kind = K::List,
       .value = "FILE.cue",
       .help = "attach the disc image of a CUE sheet as the next free drive letter; may be "
               "given more than once",
       .commands = kEveryCommand,
       .check = CheckFileName},
      {.name = "--backend",
       .kind = K::Choice,
       .choices = "auto|spti|ioctl|aspi",
       .fallback = "auto",
       .help = "the way to the drives: SCSI pass-through (spti), the CD-ROM control requests "
               "(ioctl), the ASPI layer (aspi), or the first of them that finds a drive (auto)",
       .commands = kEveryCommand},
      {.name = "--quiet",
       .brief = 'q',
       .kind = K::Flag,
       .help = "no progress and no messages, only errors",
       .commands = kEveryCommand},
      {.name = "--help",
       .brief = 'h',
       .kind = K::Flag,
       .help = "show the help of the command (or of the tool) and stop",
       .commands = kEveryCommand},
      {.name = "--version",
       .kind = K::Flag,
       .help = "show the tool's version and stop",
       .commands = kEveryCommand},

      // Drives and discs.
      {.name = "--drive",
       .kind = K::Text,
       .value = "D",
       .help = "the drive: its letter (D or D:) or its index in corvane drives (default: the "
               "first --image, else the first drive)",
       .commands = kDriveCommands,
       .check = CheckDrive},
      {.name = "--track",
       .kind = K::Number,
       .value = "T",
       .low = 0,
       .high = 99,
       .help = "the track, numbered as on the disc; 0 is the hidden track before track 1, on "
               "a disc that has one",
       .commands = kRip | kRead,
       .required = kRip | kRead},
      {.name = "--json",
       .kind = K::Flag,
       .help = "print the drives as one JSON array on standard output",
       .commands = kDrives},
      {.name = "--json",
       .kind = K::Flag,
       .help = "print the table of contents as one JSON object on standard output",
       .commands = kToc},
      {.name = "--json",
       .kind = K::Flag,
       .help = "print the lists as one JSON object on standard output",
       .commands = kCodecs},
      {.name = "--json",
       .kind = K::Flag,
       .help = "print every event as one JSON object a line on standard output instead of the "
               "progress display (see the README for the events and their fields)",
       .commands = kRipDisc},
      {.name = "--json",
       .kind = K::Flag,
       .help = "print the entry as one JSON object on standard output: discid, category, "
               "artist, album, year, genre, tracks",
       .commands = kLookup},
      {.name = "--tracks",
       .kind = K::Text,
       .value = "LIST",
       .help = "the tracks to rip, as numbers and ranges: 1,3-5 (default: every audio track)",
       .commands = kRipDisc,
       .check = CheckTrackList},
      {.name = "--htoa",
       .kind = K::Flag,
       .help = "rip the hidden track before track 1 too, as track 0, when the disc has one",
       .commands = kRipDisc},
      {.name = "--jobs",
       .kind = K::Number,
       .value = "N",
       .low = 1,
       .high = 64,
       .help = "encode up to N tracks at once, each on a thread of its own, while the disc is "
               "read once, track after track (default: the number of cores the tool may run "
               "on)",
       .commands = kRipDisc},

      // Output files.
      {.name = "--output",
       .kind = K::Text,
       .value = "FILE|-",
       .help = OutputHelp(),
       .commands = kRip,
       .required = kRip,
       .check = CheckFileName},
      {.name = "--output",
       .kind = K::Text,
       .value = "FILE|-",
       .help = "the file to write the raw PCM to (16-bit little-endian stereo, 44.1 kHz), or - "
               "for standard output; a file is written as FILE.part and renamed when complete",
       .commands = kRead,
       .required = kRead,
       .check = CheckFileName},
      {.name = "--output-dir",
       .kind = K::Text,
       .value = "DIR",
       .fallback = ".",
       .help = "the folder the files go into; made when missing",
       .commands = kRipDisc,
       .check = CheckFileName},
      {.name = "--name",
       .kind = K::Text,
       .value = "TEMPLATE",
       .fallback = "%A - %T/%n - %t.%e",
       .help = "the files' names below the output folder, from the fields above; each / makes "
               "a folder",
       .commands = kRipDisc,
       .check = CheckTemplate},
      {.name = "--output",
       .kind = K::Text,
       .value = "DISC.cue",
       .help = "the CUE sheet to write; the BIN file goes beside it as DISC.bin",
       .commands = kImage,
       .required = kImage,
       .check = CheckFileName},
      {.name = "--force",
       .brief = 'y',
       .kind = K::Flag,
       .help = "replace output files that exist",
       .commands = kFileCommands},
      {.name = "--keep-partial",
       .kind = K::Flag,
       .help = "keep what a failed or stopped run wrote as FILE.part instead of removing it",
       .commands = kRip | kRead | kRipDisc},
      {.name = "--data",
       .kind = K::Text,
       .value = "FILE",
       .help = "put the bytes of FILE on a data track before the audio tracks",
       .commands = kImage,
       .check = CheckFileName},

      // What a rip makes.
      {.name = "--format",
       .kind = K::Choice,
       .choices = FormatWords(),
       .help = FormatByExtensionHelp(),
       .commands = kRip},
      {.name = "--format",
       .kind = K::Choice,
       .value = "FORMAT",
       .choices = FormatWords(),
       .help = "the output format",
       .commands = kRipDisc,
       .required = kRipDisc},
      {.name = "--no-lookup",
       .kind = K::Flag,
       .help = "ask no database, neither CDDB nor AccurateRip: names from the disc's CD-Text, "
               "else Unknown Artist, Unknown Album and Track NN",
       .commands = kRipDisc,
       .group = kDatabase},
      {.name = "--server",
       .kind = K::Text,
       .value = "HOST",
       .help = "the CDDB server (default: the lookup control's, gnudb.gnudb.org)",
       .commands = kAsking,
       .group = kDatabase,
       .check = CheckHost},
      {.name = "--port",
       .kind = K::Number,
       .value = "P",
       .low = 1,
       .high = 65535,
       .fallback = "8880",
       .help = "the CDDB server's port",
       .commands = kAsking,
       .group = kDatabase},
      {.name = "--timeout",
       .kind = K::Number,
       .value = "SEC",
       .low = 1,
       .high = 600,
       .fallback = "8",
       .help = "how long a database server (CDDB, and AccurateRip for rip-disc) may stay "
               "silent before its lookup gives up",
       .commands = kAsking,
       .group = kDatabase},

      {.name = "--offset",
       .kind = K::Text,
       .value = "N",
       .fallback = "0",
       .help = "the drive's read offset correction in samples, as the AccurateRip list of "
               "drive offsets gives it (+6 for many drives): the audio starting N samples "
               "after (or before, when negative) where the drive reads",
       .commands = kRip | kRead | kRipDisc,
       .group = kSecure,
       .check = CheckReadOffset},
      {.name = "--verify",
       .kind = K::Flag,
       .help = "read every track twice (test and copy) and compare; sectors that differ are "
               "read again until two reads agree; the log and the summary tell the outcome",
       .commands = kRipDisc,
       .group = kSecure},
      {.name = "--verify-retries",
       .kind = K::Number,
       .value = "N",
       .low = 0,
       .high = 1000,
       .fallback = "16",
       .help = "with --verify, how often a stretch of sectors that differ is read again at most",
       .commands = kRipDisc,
       .group = kSecure},
      {.name = "--accuraterip-url",
       .kind = K::Text,
       .value = "URL",
       .fallback = "http://www.accuraterip.com/accuraterip",
       .help = "the AccurateRip database the tracks' checksums are compared with; the disc's "
               "file is fetched below it",
       .commands = kRipDisc,
       .group = kSecure,
       .check = CheckHttpUrl},
      {.name = "--no-accuraterip",
       .kind = K::Flag,
       .help = "do not ask the AccurateRip database (the CDDB lookup still runs)",
       .commands = kRipDisc,
       .group = kSecure},
      {.name = "--start",
       .kind = K::Number,
       .value = "SEC",
       .low = 0,
       .high = 5999,
       .fallback = "0",
       .help = "the second of the track to start at",
       .commands = kRip},
      {.name = "--length",
       .kind = K::Number,
       .value = "SEC",
       .low = 0,
       .high = 5999,
       .fallback = "0",
       .help = "how many seconds to rip; 0 rips to the end of the track",
       .commands = kRip},

      {.name = "--artist",
       .kind = K::Text,
       .value = "TEXT",
       .help = "the artist",
       .commands = kRip,
       .group = kTags},
      {.name = "--album",
       .kind = K::Text,
       .value = "TEXT",
       .help = "the album",
       .commands = kRip,
       .group = kTags},
      {.name = "--title",
       .kind = K::Text,
       .value = "TEXT",
       .help = "the title",
       .commands = kRip,
       .group = kTags},
      {.name = "--year",
       .kind = K::Text,
       .value = "YEAR",
       .help = "the year, or the date as YYYY-MM-DD",
       .commands = kRip,
       .group = kTags,
       .check = CheckYear},
      {.name = "--genre",
       .kind = K::Text,
       .value = "TEXT",
       .help = "the genre",
       .commands = kRip,
       .group = kTags},
      {.name = "--comment",
       .kind = K::Text,
       .value = "TEXT",
       .help = "a comment",
       .commands = kRip,
       .group = kTags},
      {.name = "--tracknumber",
       .kind = K::Text,
       .value = "TEXT",
       .help = "the track number (default: the track's own, as n; in MP3 as n/N with the "
               "disc's track count)",
       .commands = kRip,
       .group = kTags},
  };
  // The span only refers to the array, so the array has to be static to outlive the call.
  return kOptions;
}

}  // namespace

// Hands out a view of the joined table. FindOption returns pointers into the same rows, so the
// vector must not be changed once it is made: growing it would move the rows and leave those
// pointers dangling.
std::span<const OptionRow> Options() {
  static const std::vector<OptionRow> rows = [] {
    // CommandRows() is called twice here, but both calls view the same static array, so begin and
    // end belong together.
    std::vector<OptionRow> all(CommandRows().begin(), CommandRows().end());
    // kEncoding is what ties the formats' options to rip and rip-disc. The vector returned is a
    // temporary that lives until the loop ends, and its rows are copied out of it. Coming last,
    // they follow a command's own rows in its help, and a command's row wins if a name appears in
    // both.
    for (const OptionRow& row : FormatOptionRows(kEncoding)) all.push_back(row);
    return all;
  }();
  return rows;
}

// Finds the first row that bears the name and applies to the command; 0 for command accepts a row
// of whichever command. For "--json" with kLookup the rows of drives, toc, codecs and rip-disc are
// passed over and the fifth is returned, while with 0 it is the row of drives. A caller that
// passes 0 can thus learn that a name exists, but not which row's help or kind suits its command.
const OptionRow* FindOption(const std::string& name, unsigned command) {
  for (const OptionRow& row : Options()) {
    // A row without a one-letter form has 0 in brief and is matched by its long name only. The
    // braces matter: they make the two characters "-q", where parentheses would mean a count and a
    // character, 45 times "q".
    bool named = name == row.name || (row.brief && name == std::string{'-', row.brief});
    // One shared bit is enough, so a mask of several commands finds the first row that suits at
    // least one of them.
    if (named && (command == 0 || (row.commands & command))) return &row;
  }
  // An unknown name and a name that this command does not take both end here; asking again with 0
  // tells them apart.
  return nullptr;
}

// Replaces each "|" between the words with the separator: "auto|spti" with ", " becomes "auto,
// spti". With "|" as the separator the list comes back unchanged, which is how the name column of
// the help uses it.
std::string ChoiceList(const OptionRow& row, const std::string& separator) {
  std::string out;
  // A row without choices is read as an empty list and gives "", so callers need not check the
  // kind first.
  for (const char* c = row.choices ? row.choices : ""; *c; ++c)
    out += *c == '|' ? separator : std::string(1, *c);
  return out;
}

}  // namespace cli

}  // namespace corvane
