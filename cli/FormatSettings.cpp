/*
 * Turns the format options of a command line into settings on the library's control. Rows() holds
 * the option tables and, for each format, a reader; FormatOptionRows() hands out the options for
 * the parser and SettingsOfFormat() finds a format's entry by its word. A reader works in two
 * stages: it takes its values from the parsed Args at once, then returns a function that applies
 * them to a control later. Conflicts the arguments alone can show throw UsageError in the first
 * stage, while checks that must ask the control, such as codec counts or the tag catalogue, throw
 * it in the second.
 */
#include "cli/FormatSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>

#include "cli/Values.h"
#include "corvane/CdAudio.h"
#include "corvane/OutputFormats.h"

namespace corvane {

namespace cli {

namespace {

using K = ValueKind;

using corvane::MP3_Properties;

// The MPEG audio versions: their sample rates and the bitrates a Layer III frame can have.
struct MpegVersion {
  // Goes into the error messages as it stands.
  const char* name;
  long rates[3];
  // In kbps and in ascending order: the ABR check in Mp3Settings takes the last entry as the
  // highest the version reaches.
  long bitrates[14];
};

// The order matters: entry 0 is what VersionOf falls back to, and Mp3Settings takes entry 1 as the
// table LAME's lowered rates use.
constexpr MpegVersion kMpeg[] = {
    {"MPEG-1",
     {32000, 44100, 48000},
     {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {"MPEG-2", {16000, 22050, 24000}, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {"MPEG-2.5", {8000, 11025, 12000}, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
// Without an output rate, LAME codes CD audio at 44.1 kHz (MPEG-1), but for constant
// bitrates below this one, where it lowers the rate to one whose table has them.
constexpr long kLowestCbrAtCdRate = 112;

// The version whose table has this output rate; no rate stands in two of them, so 22050 gives
// MPEG-2 and nothing else. A rate in none of them gives MPEG-1.
const MpegVersion& VersionOf(long rate) {
  for (const MpegVersion& v : kMpeg)
    if (std::find(std::begin(v.rates), std::end(v.rates), rate) != std::end(v.rates)) return v;
  return kMpeg[0];
}

// An exact match, not a range: 100 lies between 96 and 112 but is in no table.
bool InTable(const MpegVersion& v, long kbps) {
  return std::find(std::begin(v.bitrates), std::end(v.bitrates), kbps) != std::end(v.bitrates);
}

// Joins the values for a message, with "or" before the last: 8, 16 and 24 give "8, 16 or 24". One
// value stands alone and an empty list gives an empty text.
std::string Listed(std::span<const long> values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i)
    out += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  return out;
}

// "at 44100 Hz" for a rate given; LAME's own choice otherwise.
std::string At(long rate) {
  // A rate of 0 means that --mp3-samplerate was not given.
  return rate ? "at " + std::to_string(rate) + " Hz" : "without --mp3-samplerate";
}

// One word of a choice option and the library's value for it. The words must match those in the
// option's `choices` text in Rows(), since Chosen() does not report a word it lacks.
template <typename T>
struct Choice {
  const char* word;
  T value;
};

const Choice<corvane::MPEGMode> kMp3Modes[] = {
    {"stereo", corvane::STEREO_MODE},     {"joint", corvane::JOINT_STEREO_MODE},
    {"dual", corvane::DUAL_CHANNEL_MODE}, {"mono", corvane::MONO_MODE},
    {"auto", corvane::NOT_SET_MODE},
};

const Choice<corvane::VBRMode> kVbrModes[] = {
    {"off", corvane::OFF_VBR}, {"mt", corvane::MT_VBR},     {"rh", corvane::RH_VBR},
    {"abr", corvane::ABR_VBR}, {"mtrh", corvane::MTRH_VBR},
};

template <typename T, size_t N>
T Chosen(const std::string& word, const Choice<T> (&choices)[N]) {
  // A plain search in table order; N is deduced from the array, so a table can grow without a
  // count to keep in step.
  for (const Choice<T>& c : choices)
    if (word == c.word) return c.value;
  return choices[0].value;  // the option table let no other word through
}

// LAME's defaults where the library's differ from them, for what LAME users expect: -V 2,
// its encoder effort, joint stereo, and the whole bitrate table (8 and 320 stand for the
// lowest and highest of whichever table the output rate has).
constexpr int32_t kDefaultVbrQuality = 2;
constexpr int32_t kLowestLimit = 8, kHighestLimit = 320;

// Checks the MP3 options against each other and fills the library's properties. The rate control
// is settled first, because it decides which other options are allowed; then the output rate,
// because it decides which bitrate table applies. The first conflict found throws UsageError, so
// the properties come back only for a consistent set.
MP3_Properties Mp3Settings(const Args& args) {
  MP3_Properties p;
  const bool cbr = args.Has("--mp3-bitrate"), abr = args.Has("--mp3-abr-bitrate");
  // An explicit --mp3-vbr wins, then an average bitrate, then a constant one; with none of the
  // three it is mtrh. A bitrate option that contradicts the winner is caught below.
  p.VBR = args.Has("--mp3-vbr") ? Chosen(args.Text("--mp3-vbr"), kVbrModes)
          : abr                 ? corvane::ABR_VBR
          : cbr                 ? corvane::OFF_VBR
                                : corvane::MTRH_VBR;
  // Used in a message only where --mp3-vbr was given: without it, the mode follows from the
  // bitrate options and the messages name those instead.
  const std::string mode = "--mp3-vbr " + args.Text("--mp3-vbr");
  const bool variable = p.VBR != corvane::OFF_VBR && p.VBR != corvane::ABR_VBR;
  // Giving both bitrates without --mp3-vbr ends here: the mode became ABR, so the constant bitrate
  // is the one refused and the message names --mp3-abr-bitrate.
  if (cbr && p.VBR != corvane::OFF_VBR)
    throw UsageError("--mp3-bitrate is a constant bitrate; it does not go with " +
                     (abr ? std::string("--mp3-abr-bitrate") : mode));
  // Also catches --mp3-vbr off with an average bitrate, and any of the true VBR modes with one.
  if (abr && p.VBR != corvane::ABR_VBR)
    throw UsageError("--mp3-abr-bitrate is an average bitrate; it does not go with " + mode);
  // The option's fallback does not count as given, so only a quality the user typed is refused.
  if (args.Has("--mp3-vbr-quality") && !variable)
    throw UsageError("--mp3-vbr-quality is for VBR (mtrh, rh, mt); it does not go with " +
                     std::string(abr   ? "--mp3-abr-bitrate"
                                 : cbr ? "--mp3-bitrate"
                                       : mode));
  // Limits mean nothing at one fixed bitrate, so they are refused rather than dropped silently.
  // This holds for --mp3-vbr off without a bitrate too.
  if (p.VBR == corvane::OFF_VBR)
    for (const char* limit : {"--mp3-min-bitrate", "--mp3-max-bitrate", "--mp3-force-min-bitrate"})
      if (args.Has(limit))
        throw UsageError(std::string(limit) + " is for VBR and ABR; it does not go with a " +
                         "constant bitrate");

  const long rate = args.Number("--mp3-samplerate");
  // Without an output rate the CD's own rate picks the table, which is the MPEG-1 one.
  const MpegVersion& table = VersionOf(rate ? rate : corvane::kCdSampleRate);
  if (cbr) {
    const long kbps = args.Number("--mp3-bitrate");
    // Without a rate, 24 kbps is accepted although MPEG-1 lacks it, because LAME moves to a lower
    // rate that has it. 64 counts as lowered too, though it stands in both tables. With a rate
    // given nothing is lowered and the bitrate must be in that rate's table.
    bool lowered = !rate && kbps < kLowestCbrAtCdRate && InTable(kMpeg[1], kbps);
    // Without a rate only 144 gets here: MPEG-2 has it, MPEG-1 does not, and it is not below 112,
    // so LAME would not lower the rate for it. The message names the rates that make it valid.
    if (!rate && !lowered && !InTable(table, kbps) && InTable(kMpeg[1], kbps))
      throw UsageError("--mp3-bitrate " + std::to_string(kbps) +
                       " is an MPEG-2 bitrate only; add --mp3-samplerate 16000, 22050 or 24000");
    if (!InTable(table, kbps) && !lowered) {
      // The list shown must match what is accepted. Without a rate that is the MPEG-1 table plus
      // the low MPEG-2 bitrates it lacks, 8, 16 and 24, which are appended and so need sorting
      // into place.
      std::vector<long> taken(std::begin(table.bitrates), std::end(table.bitrates));
      if (!rate)
        for (long b : kMpeg[1].bitrates)
          if (b < kLowestCbrAtCdRate && !InTable(table, b)) taken.push_back(b);
      std::sort(taken.begin(), taken.end());
      throw UsageError("--mp3-bitrate " + std::to_string(kbps) + " is no MPEG bitrate " + At(rate) +
                       "; it takes " + Listed(taken));
    }
    // Set only for a given bitrate; otherwise the library's default stays.
    p.Bitrate = int32_t(kbps);
  }
  // Both start at the widest limits and are narrowed only by options given, so an absent limit
  // never restricts the other checks.
  long low = kLowestLimit, high = kHighestLimit;
  for (const char* limit : {"--mp3-min-bitrate", "--mp3-max-bitrate"}) {
    if (!args.Has(limit)) continue;
    const long kbps = args.Number(limit);
    // Without an output rate a limit has to be an MPEG-1 bitrate: 24 is taken as --mp3-bitrate but
    // refused as --mp3-min-bitrate, since only constant bitrates have the lowering rule above.
    if (!InTable(table, kbps))
      throw UsageError(std::string(limit) + " " + std::to_string(kbps) + " is no " + table.name +
                       " bitrate " + At(rate) + "; it takes " + Listed(table.bitrates));
    (limit == std::string("--mp3-min-bitrate") ? low : high) = kbps;
  }
  // Equal limits pass. One limit alone cannot cross the default of the other, as every table lies
  // within 8 to 320.
  if (args.Has("--mp3-min-bitrate") && args.Has("--mp3-max-bitrate") && low > high)
    throw UsageError("--mp3-min-bitrate " + std::to_string(low) + " is above --mp3-max-bitrate " +
                     std::to_string(high));
  // An average need not be a table entry, so 150 is fine; it only has to stay within the table's
  // top and the limits given.
  if (abr) {
    const long kbps = args.Number("--mp3-abr-bitrate");
    // At 22050 Hz this is 160, the last entry of the MPEG-2 table; without a rate it is 320.
    const long top = rate ? std::end(table.bitrates)[-1] : kHighestLimit;
    if (kbps > top)
      throw UsageError("--mp3-abr-bitrate " + std::to_string(kbps) + " is above the " +
                       std::to_string(top) + " kbps " + table.name + " reaches " + At(rate));
    // Only limits that were given are compared. With --mp3-min-bitrate 128 alone, an average of 96
    // is refused as outside 128 to 320, the 320 being the default.
    if ((args.Has("--mp3-min-bitrate") && kbps < low) ||
        (args.Has("--mp3-max-bitrate") && kbps > high))
      throw UsageError("--mp3-abr-bitrate " + std::to_string(kbps) + " lies outside " +
                       std::to_string(low) + " to " + std::to_string(high) +
                       " kbps, the limits given");
    p.ABRBitrate = int32_t(kbps);
  }
  p.VBRMinBitrate = int32_t(low);
  p.VBRMaxBitrate = int32_t(high);
  // The option row in Rows() has the same 2 as its fallback, so the two have to change together.
  p.VBRQuality = args.Has("--mp3-vbr-quality") ? int32_t(args.Number("--mp3-vbr-quality"))
                                               : kDefaultVbrQuality;
  // No Has() test here: the quality and the mode have fallbacks in their option rows, 3 and auto,
  // which Args supplies.
  p.Quality = int32_t(args.Number("--mp3-quality"));
  p.Mode = Chosen(args.Text("--mp3-mode"), kMp3Modes);
  p.SampleRate = int32_t(rate);
  p.VBRForceMinBitrate = args.Flag("--mp3-force-min-bitrate");
  p.CopyrightBit = args.Flag("--mp3-copyright");
  p.OriginalBit = args.Flag("--mp3-original");
  p.ErrorProtection = args.Flag("--mp3-crc");
  p.StrictISO = args.Flag("--mp3-strict-iso");
  // The VBR settings reach the encoder only with the information frame, which every file
  // gets (a pipe gets none: nothing can be written back into it).
  p.WriteVBRTag = true;
  return p;
}

// Whether the compression manager has a format as SetACM looks for it: a tag whose name
// contains `tag` with a format whose description contains `format`.
bool CatalogueHas(corvane::cCorvane& control, CatalogueEvents& events, const std::string& tag,
                  const std::string& format) {
  // The control delivers its lists through the events object, so each list is emptied before the
  // call that fills it; otherwise entries of an earlier query would count as matches.
  events.tags.clear();
  control.GetTags(0, 0, 0, 0, corvane::ACM_ALL);
  // A copy to loop over, so that the control calls inside the loop cannot disturb it.
  const std::vector<std::string> tags = events.tags;
  for (const std::string& name : tags) {
    // Case-sensitive substring match. Several tags may match, and a match without the wanted
    // format does not end the search: the next one is tried.
    if (name.find(tag) == std::string::npos) continue;
    events.formats.clear();
    control.GetFormatsByTag(name);
    for (const std::string& description : events.formats)
      if (description.find(format) != std::string::npos) return true;
  }
  return false;
}

// The format of a Windows Media Audio codec nearest 128 kbps, 44 kHz, stereo, the one the
// control takes when none is chosen; -1 when the codec has none.
int32_t NearestWmaFormat(const std::vector<std::string>& formats) {
  int32_t best = -1;
  // Read only once `best` is set, so its starting value does not matter.
  double bestDistance = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    int kbps = 0, khz = 0;
    char channels[16] = {};
    // A description of another form is skipped, but the index still counts it, so the result stays
    // an index into the codec's own list. The 15 in the format leaves room for the terminator in
    // the 16-byte buffer.
    if (std::sscanf(formats[i].c_str(), "%d kbps, %d kHz, %15s", &kbps, &khz, channels) != 3)
      continue;
    // One kHz off weighs as much as 10 kbps, and anything but stereo adds 1000. So 96 kbps at 44
    // kHz stereo scores 32 and beats 128 kbps at 48 kHz stereo with 40, while 128 kbps at 44 kHz
    // mono scores 1000.
    double distance = std::abs(kbps - 128) + 10.0 * std::abs(khz - 44) +
                      (std::string(channels).rfind("stereo", 0) == 0 ? 0 : 1000);
    // Strictly less, so of equally near formats the first listed wins.
    if (best < 0 || distance < bestDistance) {
      best = int32_t(i);
      bestDistance = distance;
    }
  }
  return best;
}

ApplySettings ReadWav(const Args& args) {
  // A text that does not parse gives the default properties; the option row's CheckWavShape is
  // what judges the text.
  const corvane::WAV_Properties shape =
      ParseWavShape(args.Text("--wav")).value_or(corvane::WAV_Properties{});
  return [shape](corvane::cCorvane& control, CatalogueEvents&) {
    // The captured shape is const inside the lambda, so each run hands the control a modifiable
    // copy of its own.
    corvane::WAV_Properties properties = shape;
    control.SetWAV(properties);
  };
}

ApplySettings ReadAcm(const Args& args) {
  const std::string tag = args.Text("--acm-tag"), format = args.Text("--acm-format");
  return [tag, format](corvane::cCorvane& control, CatalogueEvents& events) {
    // The control takes texts that match nothing without a word: ask the catalogue first.
    if (!CatalogueHas(control, events, tag, format))
      throw UsageError("no compression manager tag with \"" + tag +
                       "\" in its name has a format with \"" + format +
                       "\" in its description (see corvane codecs)");
    control.SetACM(tag, format);
  };
}

ApplySettings ReadMp3(const Args& args) {
  // Computed here and not in the lambda, so that conflicting options are reported before a control
  // is involved.
  const MP3_Properties properties = Mp3Settings(args);
  return [properties](corvane::cCorvane& control, CatalogueEvents&) { control.SetMP3(properties); };
}

ApplySettings ReadOgg(const Args& args) {
  // Has() sees only options given, so the fallback of --ogg-quality does not clash with a bitrate.
  if (args.Has("--ogg-quality") && args.Has("--ogg-bitrate"))
    throw UsageError("--ogg-quality and --ogg-bitrate exclude each other");
  // The field of the mode not chosen is 0. Without either option this is quality mode with the
  // row's fallback, 4.
  const corvane::OGG_Properties ogg =
      args.Has("--ogg-bitrate")
          ? corvane::OGG_Properties{corvane::Bitrate_Mode, int32_t(args.Number("--ogg-bitrate")), 0}
          : corvane::OGG_Properties{corvane::Quality_Mode, 0,
                                    int32_t(args.Number("--ogg-quality"))};
  return [ogg](corvane::cCorvane& control, CatalogueEvents&) {
    // The range comes from the library when the settings are applied, because it depends on the
    // libvorbis installed; the option row has only wide bounds.
    int32_t lowest = 0, highest = 0;
    // Without the libraries the rip itself says so.
    if (ogg.eMode == corvane::Bitrate_Mode && control.OGGBitrateRange(lowest, highest) &&
        (ogg.lBitrateNominal < lowest || ogg.lBitrateNominal > highest))
      throw UsageError("--ogg-bitrate takes " + std::to_string(lowest) + " to " +
                       std::to_string(highest) + " kbps, what libvorbis codes CD audio at, not " +
                       std::to_string(ogg.lBitrateNominal));
    control.SetOGG(ogg);
  };
}

ApplySettings ReadApe(const Args& args) {
  const int32_t level = int32_t(args.Number("--ape-level"));
  return [level](corvane::cCorvane& control, CatalogueEvents&) { control.SetAPE(level); };
}

ApplySettings ReadWma(const Args& args) {
  // Empty means not given, which differs from index 0, a valid codec and format.
  std::optional<int32_t> codec, chosen;
  // A format index means something only within a codec, so --wma-format alone also sets the codec,
  // to its fallback 0.
  if (args.Has("--wma-codec") || args.Has("--wma-format"))
    codec = int32_t(args.Number("--wma-codec"));
  if (args.Has("--wma-format")) chosen = int32_t(args.Number("--wma-format"));
  return [codec, chosen](corvane::cCorvane& control, CatalogueEvents&) {
    // With neither option the control is left untouched and makes its own choice.
    if (!codec) return;
    const int32_t codecs = control.WMACodecsX();
    // Checked before the codec's formats are asked for. Indexes count from 0, so with 3 codecs the
    // message says "0 to 2", and with no codecs every index is refused.
    if (*codec >= codecs)
      throw UsageError("--wma-codec " + std::to_string(*codec) +
                       " is not a Windows Media Audio codec of this machine, which has " +
                       (codecs ? "0 to " + std::to_string(codecs - 1) : "none") +
                       " (see corvane codecs)");
    const int32_t format = chosen ? *chosen : NearestWmaFormat(control.WMACodecFormats(*codec));
    // The control itself judges the format index; its refusal becomes the usage error.
    if (!control.SetWMAVals(*codec, format))
      throw UsageError("--wma-format " + std::to_string(format) + " is not a format of codec " +
                       std::to_string(*codec) + ", which has 0 to " +
                       std::to_string(control.WMACodecsFormatsX(*codec) - 1) +
                       " (see corvane codecs)");
  };
}

// Made on first use: some options are made from the library's tables.
std::span<const FormatSettings> Rows() {
  // The rows in these tables leave out the commands, format and group, which FormatOptionRows()
  // fills in. The arrays are static because kFormats refers to them after this function returns.
  static const OptionRow kWavOptions[] = {
      {.name = "--wav",
       .kind = K::Text,
       .value = "RATE:CHANNELS:BITS",
       .fallback = CdWavShape(),
       .help = "the PCM shape: 1000 to 384000 Hz, 1 or 2 channels, 8, 16, 24 or 32 bits; 0 "
               "keeps the CD's value",
       .check = CheckWavShape},
  };

  // The fallbacks go through the same catalogue search as texts the user gives.
  static const OptionRow kAcmOptions[] = {
      {.name = "--acm-tag",
       .kind = K::Text,
       .value = "TEXT",
       .fallback = "PCM",
       .help = "a format tag whose name holds TEXT (letter case counts)"},
      {.name = "--acm-format",
       .kind = K::Text,
       .value = "TEXT",
       .fallback = corvane::kCdFormatDescription,
       .help = "a format of that tag whose description holds TEXT; the last one listed wins"},
  };

  // Options whose default depends on other options, such as --mp3-vbr and the bitrates, have no
  // fallback here; Mp3Settings works it out. The low and high bounds span all the MPEG tables, and
  // the exact bitrates are checked there too.
  static const OptionRow kMp3Options[] = {
      {.name = "--mp3-vbr",
       .kind = K::Choice,
       .choices = "off|mt|rh|abr|mtrh",
       .help = "the rate control: off (constant bitrate, 128 kbps unless --mp3-bitrate), abr "
               "(average bitrate), mtrh (LAME's "
               "-V), rh (LAME's --vbr-old), mt (as mtrh) (default: mtrh; off with "
               "--mp3-bitrate, abr with --mp3-abr-bitrate)"},
      {.name = "--mp3-vbr-quality",
       .kind = K::Number,
       .value = "Q",
       .low = 1,
       .high = 9,
       .fallback = "2",
       .help = "the VBR quality, 1 (best) to 9 (smallest), as LAME's -V; 0 cannot be chosen"},
      {.name = "--mp3-bitrate",
       .kind = K::Number,
       .value = "KBPS",
       .low = 8,
       .high = 320,
       .help = "a constant bitrate of the MPEG table of the output rate: 32 to 320 at 32000 Hz "
               "and up, 8 to 160 below; without --mp3-samplerate LAME lowers the rate below "
               "112 kbps"},
      {.name = "--mp3-abr-bitrate",
       .kind = K::Number,
       .value = "KBPS",
       .low = 8,
       .high = 320,
       .help = "an average bitrate, up to the highest of the output rate's table (--mp3-vbr "
               "abr alone takes 128)"},
      {.name = "--mp3-min-bitrate",
       .kind = K::Number,
       .value = "KBPS",
       .low = 8,
       .high = 320,
       .help = "the lowest bitrate of VBR and ABR, of the output rate's table (default: its "
               "lowest)"},
      {.name = "--mp3-max-bitrate",
       .kind = K::Number,
       .value = "KBPS",
       .low = 8,
       .high = 320,
       .help = "the highest bitrate of VBR and ABR, of the output rate's table (default: its "
               "highest, 320 at 32000 Hz and up)"},
      {.name = "--mp3-force-min-bitrate",
       .kind = K::Flag,
       .help = "keep to the lowest bitrate in silence too"},
      {.name = "--mp3-samplerate",
       .kind = K::Choice,
       .value = "HZ",
       .choices = "8000|11025|12000|16000|22050|24000|32000|44100|48000",
       .help = "the output rate (default: LAME's choice, 44100 but for low bitrates and "
               "qualities)"},
      {.name = "--mp3-mode",
       .kind = K::Choice,
       .choices = "stereo|joint|dual|mono|auto",
       .fallback = "auto",
       .help = "the channel mode; auto lets LAME choose (joint stereo for CD audio)"},
      {.name = "--mp3-quality",
       .kind = K::Number,
       .value = "Q",
       .low = 1,
       .high = 9,
       .fallback = "3",
       .help = "the encoder's effort, 1 (best) to 9 (fastest), as LAME's -q; 0 cannot be chosen"},
      {.name = "--mp3-crc", .kind = K::Flag, .help = "a checksum in every frame"},
      {.name = "--mp3-copyright", .kind = K::Flag, .help = "set the copyright bit"},
      {.name = "--mp3-original", .kind = K::Flag, .help = "set the original bit"},
      {.name = "--mp3-strict-iso", .kind = K::Flag, .help = "keep strictly to the ISO standard"},
  };

  // The bitrate's bounds are only a first sieve; ReadOgg asks the library for the real range.
  static const OptionRow kOggOptions[] = {
      {.name = "--ogg-quality",
       .kind = K::Number,
       .value = "Q",
       .low = 0,
       .high = 10,
       .fallback = "4",
       .help = "the quality, 0 to 10, as oggenc's -q"},
      {.name = "--ogg-bitrate",
       .kind = K::Number,
       .value = "KBPS",
       .low = 1,
       .high = 100000,
       .help = "a nominal bitrate instead of a quality, in the range libvorbis codes CD audio "
               "at (45 to 500 with Debian 12's)"},
  };

  // The index 0 to 4 goes to the control as it is, not the number in brackets.
  static const OptionRow kApeOptions[] = {
      {.name = "--ape-level",
       .kind = K::Number,
       .value = "L",
       .low = 0,
       .high = 4,
       .fallback = "1",
       .help = "the compression level: 0 fast (1000), 1 normal (2000), 2 high (3000), 3 extra "
               "high (4000), 4 insane (5000)"},
  };

  // 99 and 999 are only upper bounds for parsing; ReadWma checks the indexes against the codecs
  // and formats the machine has.
  static const OptionRow kWmaOptions[] = {
      {.name = "--wma-codec",
       .kind = K::Number,
       .value = "I",
       .low = 0,
       .high = 99,
       .fallback = "0",
       .help = "the codec's index"},
      {.name = "--wma-format",
       .kind = K::Number,
       .value = "J",
       .low = 0,
       .high = 999,
       .help = "the format's index in that codec's list (default: the one nearest 128 kbps, "
               "44 kHz, stereo)"},
  };

  // The first member is the word SettingsOfFormat() compares, and it has to equal the library's
  // word for the format, or FormatOptionRows() finds no options for it.
  static const FormatSettings kFormats[] = {
      {"wav", "WAV (--format wav)", kWavOptions, ReadWav},
      {"acm", "Compression manager (--format acm, a WAV file; see corvane codecs)", kAcmOptions,
       ReadAcm},
      {"mp3",
       "MP3 (--format mp3; by default what LAME's -V 2 makes: VBR quality 2, joint stereo, "
       "up to 320 kbps)",
       kMp3Options, ReadMp3, true},
      {"ogg", "Ogg Vorbis (--format ogg)", kOggOptions, ReadOgg},
      {"ape", "Monkey's Audio (--format ape)", kApeOptions, ReadApe},
      {"wma", "Windows Media Audio (--format wma; see corvane codecs)", kWmaOptions, ReadWma},
  };
  return kFormats;
}

}  // namespace

// Null for a word without settings. A pointer returned stays valid for the whole run, as it points
// into a static table.
const FormatSettings* SettingsOfFormat(const std::string& word) {
  for (const FormatSettings& row : Rows())
    if (word == row.word) return &row;
  return nullptr;
}

// The options of every format in one list, in the order the library lists its formats, each marked
// with the commands that take it and the format and heading it belongs to.
std::vector<OptionRow> FormatOptionRows(unsigned commands) {
  std::vector<OptionRow> rows;
  for (const corvane::OutputFormat& format : corvane::OutputFormats()) {
    const FormatSettings* settings = SettingsOfFormat(format.Word);
    // A format the library has but this table lacks adds no options and is no error.
    if (!settings) continue;
    // A copy, so the marks go into the returned list and the shared static rows stay as they are
    // for a call with other commands.
    for (OptionRow row : settings->options) {
      row.commands = commands;
      row.format = settings->word;
      row.group = settings->heading;
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace cli

}  // namespace corvane
