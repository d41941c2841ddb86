#include "cli/Options.h"

#include <iterator>

#include "cli/FileNames.h"
#include "cli/TrackList.h"
#include "cli/Values.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace cli {

namespace {

using K = ValueKind;

constexpr unsigned kDriveCommands = kToc | kRip | kRead | kRipDisc | kLookup;
// The commands that ask the disc database.
constexpr unsigned kAsking = kRipDisc | kLookup;
constexpr unsigned kFileCommands = kRip | kRead | kImage | kRipDisc;
// The commands that encode: every format's options.
constexpr unsigned kEncoding = kRip | kRipDisc;

constexpr char kDatabase[] = "Disc lookup (a CDDB-protocol database)";
constexpr char kTags[] = "Tags (every format; WAV keeps them in a LIST/INFO chunk)";
constexpr char kWav[] = "WAV (--format wav)";
constexpr char kAcm[] = "Compression manager (--format acm, a WAV file; see corvane codecs)";
constexpr char kMp3[] =
    "MP3 (--format mp3; by default what LAME's -V 2 makes: VBR quality 2, joint stereo, "
    "up to 320 kbps)";
constexpr char kOgg[] = "Ogg Vorbis (--format ogg)";
constexpr char kApe[] = "Monkey's Audio (--format ape)";
constexpr char kWma[] = "Windows Media Audio (--format wma; see corvane codecs)";

const OptionRow kOptions[] = {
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

    // Output files.
    {.name = "--output",
     .kind = K::Text,
     .value = "FILE|-",
     .help = "the file to write, or - for standard output (WAV, MP3 and Ogg Vorbis stream); "
             "a file is written as FILE.part and renamed when complete",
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
     .choices = "wav|acm|mp3|ogg|ape|wma",
     .help = "the output format (default: told by the output's extension: .wav, .mp3, .ogg, "
             ".ape, .wma; acm when --acm-tag or --acm-format is given with a .wav)",
     .commands = kRip},
    {.name = "--format",
     .kind = K::Choice,
     .value = "FORMAT",
     .choices = "wav|acm|mp3|ogg|ape|wma",
     .help = "the output format",
     .commands = kRipDisc,
     .required = kRipDisc},
    {.name = "--no-lookup",
     .kind = K::Flag,
     .help = "do not look the disc up: names from the disc's CD-Text, else Unknown Artist, "
             "Unknown Album and Track NN",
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
     .help = "how long the server may stay silent before the lookup gives up",
     .commands = kAsking,
     .group = kDatabase},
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

    {.name = "--wav",
     .kind = K::Text,
     .value = "RATE:CHANNELS:BITS",
     .fallback = CdWavShape(),
     .help = "the PCM shape: 1000 to 384000 Hz, 1 or 2 channels, 8, 16, 24 or 32 bits; 0 "
             "keeps the CD's value",
     .commands = kEncoding,
     .format = "wav",
     .group = kWav,
     .check = CheckWavShape},
    {.name = "--acm-tag",
     .kind = K::Text,
     .value = "TEXT",
     .fallback = "PCM",
     .help = "a format tag whose name holds TEXT (letter case counts)",
     .commands = kEncoding,
     .format = "acm",
     .group = kAcm},
    {.name = "--acm-format",
     .kind = K::Text,
     .value = "TEXT",
     .fallback = corvane::kCdFormatDescription,
     .help = "a format of that tag whose description holds TEXT; the last one listed wins",
     .commands = kEncoding,
     .format = "acm",
     .group = kAcm},

    {.name = "--mp3-vbr",
     .kind = K::Choice,
     .choices = "off|mt|rh|abr|mtrh",
     .help = "the rate control: off (constant bitrate, 128 kbps unless --mp3-bitrate), abr "
             "(average bitrate), mtrh (LAME's "
             "-V), rh (LAME's --vbr-old), mt (as mtrh) (default: mtrh; off with "
             "--mp3-bitrate, abr with --mp3-abr-bitrate)",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-vbr-quality",
     .kind = K::Number,
     .value = "Q",
     .low = 1,
     .high = 9,
     .fallback = "2",
     .help = "the VBR quality, 1 (best) to 9 (smallest), as LAME's -V; 0 cannot be chosen",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-bitrate",
     .kind = K::Number,
     .value = "KBPS",
     .low = 8,
     .high = 320,
     .help = "a constant bitrate of the MPEG table of the output rate: 32 to 320 at 32000 Hz "
             "and up, 8 to 160 below; without --mp3-samplerate LAME lowers the rate below "
             "112 kbps",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-abr-bitrate",
     .kind = K::Number,
     .value = "KBPS",
     .low = 8,
     .high = 320,
     .help = "an average bitrate, up to the highest of the output rate's table (--mp3-vbr "
             "abr alone takes 128)",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-min-bitrate",
     .kind = K::Number,
     .value = "KBPS",
     .low = 8,
     .high = 320,
     .help = "the lowest bitrate of VBR and ABR, of the output rate's table (default: its "
             "lowest)",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-max-bitrate",
     .kind = K::Number,
     .value = "KBPS",
     .low = 8,
     .high = 320,
     .help = "the highest bitrate of VBR and ABR, of the output rate's table (default: its "
             "highest, 320 at 32000 Hz and up)",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-force-min-bitrate",
     .kind = K::Flag,
     .help = "keep to the lowest bitrate in silence too",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-samplerate",
     .kind = K::Choice,
     .value = "HZ",
     .choices = "8000|11025|12000|16000|22050|24000|32000|44100|48000",
     .help = "the output rate (default: LAME's choice, 44100 but for low bitrates and "
             "qualities)",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-mode",
     .kind = K::Choice,
     .choices = "stereo|joint|dual|mono|auto",
     .fallback = "auto",
     .help = "the channel mode; auto lets LAME choose (joint stereo for CD audio)",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-quality",
     .kind = K::Number,
     .value = "Q",
     .low = 1,
     .high = 9,
     .fallback = "3",
     .help = "the encoder's effort, 1 (best) to 9 (fastest), as LAME's -q; 0 cannot be chosen",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-crc",
     .kind = K::Flag,
     .help = "a checksum in every frame",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-copyright",
     .kind = K::Flag,
     .help = "set the copyright bit",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-original",
     .kind = K::Flag,
     .help = "set the original bit",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},
    {.name = "--mp3-strict-iso",
     .kind = K::Flag,
     .help = "keep strictly to the ISO standard",
     .commands = kEncoding,
     .format = "mp3",
     .group = kMp3},

    {.name = "--ogg-quality",
     .kind = K::Number,
     .value = "Q",
     .low = 0,
     .high = 10,
     .fallback = "4",
     .help = "the quality, 0 to 10, as oggenc's -q",
     .commands = kEncoding,
     .format = "ogg",
     .group = kOgg},
    {.name = "--ogg-bitrate",
     .kind = K::Number,
     .value = "KBPS",
     .low = 1,
     .high = 100000,
     .help = "a nominal bitrate instead of a quality, in the range libvorbis codes CD audio "
             "at (45 to 500 with Debian 12's)",
     .commands = kEncoding,
     .format = "ogg",
     .group = kOgg},

    {.name = "--ape-level",
     .kind = K::Number,
     .value = "L",
     .low = 0,
     .high = 4,
     .fallback = "1",
     .help = "the compression level: 0 fast (1000), 1 normal (2000), 2 high (3000), 3 extra "
             "high (4000), 4 insane (5000)",
     .commands = kEncoding,
     .format = "ape",
     .group = kApe},

    {.name = "--wma-codec",
     .kind = K::Number,
     .value = "I",
     .low = 0,
     .high = 99,
     .fallback = "0",
     .help = "the codec's index",
     .commands = kEncoding,
     .format = "wma",
     .group = kWma},
    {.name = "--wma-format",
     .kind = K::Number,
     .value = "J",
     .low = 0,
     .high = 999,
     .help = "the format's index in that codec's list (default: the one nearest 128 kbps, "
             "44 kHz, stereo)",
     .commands = kEncoding,
     .format = "wma",
     .group = kWma},
};

}  // namespace

std::span<const OptionRow> Options() {
  return kOptions;
}

const OptionRow* FindOption(const std::string& name, unsigned command) {
  for (const OptionRow& row : kOptions) {
    bool named = name == row.name || (row.brief && name == std::string{'-', row.brief});
    if (named && (command == 0 || (row.commands & command))) return &row;
  }
  return nullptr;
}

std::string ChoiceList(const OptionRow& row, const std::string& separator) {
  std::string out;
  for (const char* c = row.choices ? row.choices : ""; *c; ++c)
    out += *c == '|' ? separator : std::string(1, *c);
  return out;
}

}  // namespace cli

}  // namespace corvane
