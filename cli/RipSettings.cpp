#include "cli/RipSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>

#include "cli/Values.h"
#include "corvane/CdAudio.h"

namespace corvane {

namespace cli {

namespace {

using corvane::MP3_Properties;

// The MPEG audio versions: their sample rates and the bitrates a Layer III frame can have.
struct MpegVersion {
  const char* name;
  long rates[3];
  long bitrates[14];
};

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

const MpegVersion& VersionOf(long rate) {
  for (const MpegVersion& v : kMpeg)
    if (std::find(std::begin(v.rates), std::end(v.rates), rate) != std::end(v.rates)) return v;
  return kMpeg[0];
}

bool InTable(const MpegVersion& v, long kbps) {
  return std::find(std::begin(v.bitrates), std::end(v.bitrates), kbps) != std::end(v.bitrates);
}

std::string Listed(std::span<const long> values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i)
    out += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  return out;
}

// "at 44100 Hz" for a rate given; LAME's own choice otherwise.
std::string At(long rate) {
  return rate ? "at " + std::to_string(rate) + " Hz" : "without --mp3-samplerate";
}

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
  for (const Choice<T>& c : choices)
    if (word == c.word) return c.value;
  return choices[0].value;  // the option table let no other word through
}

// LAME's defaults where the library's differ from them, for what LAME users expect: -V 2,
// its encoder effort, joint stereo, and the whole bitrate table (8 and 320 stand for the
// lowest and highest of whichever table the output rate has).
constexpr int32_t kDefaultVbrQuality = 2;
constexpr int32_t kLowestLimit = 8, kHighestLimit = 320;

MP3_Properties Mp3Settings(const Args& args) {
  MP3_Properties p;
  const bool cbr = args.Has("--mp3-bitrate"), abr = args.Has("--mp3-abr-bitrate");
  p.VBR = args.Has("--mp3-vbr") ? Chosen(args.Text("--mp3-vbr"), kVbrModes)
          : abr                 ? corvane::ABR_VBR
          : cbr                 ? corvane::OFF_VBR
                                : corvane::MTRH_VBR;
  const std::string mode = "--mp3-vbr " + args.Text("--mp3-vbr");
  const bool variable = p.VBR != corvane::OFF_VBR && p.VBR != corvane::ABR_VBR;
  if (cbr && p.VBR != corvane::OFF_VBR)
    throw UsageError("--mp3-bitrate is a constant bitrate; it does not go with " +
                     (abr ? std::string("--mp3-abr-bitrate") : mode));
  if (abr && p.VBR != corvane::ABR_VBR)
    throw UsageError("--mp3-abr-bitrate is an average bitrate; it does not go with " + mode);
  if (args.Has("--mp3-vbr-quality") && !variable)
    throw UsageError("--mp3-vbr-quality is for VBR (mtrh, rh, mt); it does not go with " +
                     std::string(abr   ? "--mp3-abr-bitrate"
                                 : cbr ? "--mp3-bitrate"
                                       : mode));
  if (p.VBR == corvane::OFF_VBR)
    for (const char* limit : {"--mp3-min-bitrate", "--mp3-max-bitrate", "--mp3-force-min-bitrate"})
      if (args.Has(limit))
        throw UsageError(std::string(limit) + " is for VBR and ABR; it does not go with a " +
                         "constant bitrate");

  const long rate = args.Number("--mp3-samplerate");
  const MpegVersion& table = VersionOf(rate ? rate : corvane::kCdSampleRate);
  if (cbr) {
    const long kbps = args.Number("--mp3-bitrate");
    bool lowered = !rate && kbps < kLowestCbrAtCdRate && InTable(kMpeg[1], kbps);
    if (!rate && !lowered && !InTable(table, kbps) && InTable(kMpeg[1], kbps))
      throw UsageError("--mp3-bitrate " + std::to_string(kbps) +
                       " is an MPEG-2 bitrate only; add --mp3-samplerate 16000, 22050 or 24000");
    if (!InTable(table, kbps) && !lowered) {
      std::vector<long> taken(std::begin(table.bitrates), std::end(table.bitrates));
      if (!rate)
        for (long b : kMpeg[1].bitrates)
          if (b < kLowestCbrAtCdRate && !InTable(table, b)) taken.push_back(b);
      std::sort(taken.begin(), taken.end());
      throw UsageError("--mp3-bitrate " + std::to_string(kbps) + " is no MPEG bitrate " + At(rate) +
                       "; it takes " + Listed(taken));
    }
    p.Bitrate = int32_t(kbps);
  }
  long low = kLowestLimit, high = kHighestLimit;
  for (const char* limit : {"--mp3-min-bitrate", "--mp3-max-bitrate"}) {
    if (!args.Has(limit)) continue;
    const long kbps = args.Number(limit);
    if (!InTable(table, kbps))
      throw UsageError(std::string(limit) + " " + std::to_string(kbps) + " is no " + table.name +
                       " bitrate " + At(rate) + "; it takes " + Listed(table.bitrates));
    (limit == std::string("--mp3-min-bitrate") ? low : high) = kbps;
  }
  if (args.Has("--mp3-min-bitrate") && args.Has("--mp3-max-bitrate") && low > high)
    throw UsageError("--mp3-min-bitrate " + std::to_string(low) + " is above --mp3-max-bitrate " +
                     std::to_string(high));
  if (abr) {
    const long kbps = args.Number("--mp3-abr-bitrate");
    const long top = rate ? std::end(table.bitrates)[-1] : kHighestLimit;
    if (kbps > top)
      throw UsageError("--mp3-abr-bitrate " + std::to_string(kbps) + " is above the " +
                       std::to_string(top) + " kbps " + table.name + " reaches " + At(rate));
    if ((args.Has("--mp3-min-bitrate") && kbps < low) ||
        (args.Has("--mp3-max-bitrate") && kbps > high))
      throw UsageError("--mp3-abr-bitrate " + std::to_string(kbps) + " lies outside " +
                       std::to_string(low) + " to " + std::to_string(high) +
                       " kbps, the limits given");
    p.ABRBitrate = int32_t(kbps);
  }
  p.VBRMinBitrate = int32_t(low);
  p.VBRMaxBitrate = int32_t(high);
  p.VBRQuality = args.Has("--mp3-vbr-quality") ? int32_t(args.Number("--mp3-vbr-quality"))
                                               : kDefaultVbrQuality;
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
  events.tags.clear();
  control.GetTags(0, 0, 0, 0, corvane::ACM_ALL);
  const std::vector<std::string> tags = events.tags;
  for (const std::string& name : tags) {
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
  double bestDistance = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    int kbps = 0, khz = 0;
    char channels[16] = {};
    if (std::sscanf(formats[i].c_str(), "%d kbps, %d kHz, %15s", &kbps, &khz, channels) != 3)
      continue;
    double distance = std::abs(kbps - 128) + 10.0 * std::abs(khz - 44) +
                      (std::string(channels).rfind("stereo", 0) == 0 ? 0 : 1000);
    if (best < 0 || distance < bestDistance) {
      best = int32_t(i);
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

RipSettings::RipSettings(const Args& args, const FormatRow& format) : format_(format.format) {
  for (const std::string& name : args.Given()) {
    const OptionRow* row = FindOption(name, kRip);
    if (row && row->format && row->format != std::string(format.word))
      throw UsageError(name + " applies to --format " + row->format + ", not " + format.word);
  }
  wav_ = ParseWavShape(args.Text("--wav")).value_or(corvane::WAV_Properties{});
  acm_ = {args.Text("--acm-tag"), args.Text("--acm-format")};
  if (format_ == corvane::CONVERT_TO_MP3) mp3_ = Mp3Settings(args);
  if (args.Has("--ogg-quality") && args.Has("--ogg-bitrate"))
    throw UsageError("--ogg-quality and --ogg-bitrate exclude each other");
  ogg_ =
      args.Has("--ogg-bitrate")
          ? corvane::OGG_Properties{corvane::Bitrate_Mode, int32_t(args.Number("--ogg-bitrate")), 0}
          : corvane::OGG_Properties{corvane::Quality_Mode, 0,
                                    int32_t(args.Number("--ogg-quality"))};
  ape_ = int32_t(args.Number("--ape-level"));
  if (args.Has("--wma-codec") || args.Has("--wma-format"))
    wmaCodec_ = int32_t(args.Number("--wma-codec"));
  if (args.Has("--wma-format")) wmaFormat_ = int32_t(args.Number("--wma-format"));
}

void RipSettings::Apply(corvane::cCorvane& control, CatalogueEvents& events) const {
  switch (format_) {
    case corvane::CONVERT_TO_WAV: {
      corvane::WAV_Properties shape = wav_;
      control.SetWAV(shape);
      break;
    }
    case corvane::CONVERT_TO_ACM:
      // The control takes texts that match nothing without a word: ask the catalogue first.
      if (!CatalogueHas(control, events, acm_.first, acm_.second))
        throw UsageError("no compression manager tag with \"" + acm_.first +
                         "\" in its name has a format with \"" + acm_.second +
                         "\" in its description (see corvane codecs)");
      control.SetACM(acm_.first, acm_.second);
      break;
    case corvane::CONVERT_TO_MP3:
      control.SetMP3(mp3_);
      break;
    case corvane::CONVERT_TO_OGG: {
      int32_t lowest = 0, highest = 0;
      // Without the libraries the rip itself says so.
      if (ogg_.eMode == corvane::Bitrate_Mode && control.OGGBitrateRange(lowest, highest) &&
          (ogg_.lBitrateNominal < lowest || ogg_.lBitrateNominal > highest))
        throw UsageError("--ogg-bitrate takes " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + " kbps, what libvorbis codes CD audio at, not " +
                         std::to_string(ogg_.lBitrateNominal));
      control.SetOGG(ogg_);
      break;
    }
    case corvane::CONVERT_TO_APE:
      control.SetAPE(ape_);
      break;
    case corvane::CONVERT_TO_WMA: {
      if (!wmaCodec_) break;
      const int32_t codecs = control.WMACodecsX();
      if (*wmaCodec_ >= codecs)
        throw UsageError("--wma-codec " + std::to_string(*wmaCodec_) +
                         " is not a Windows Media Audio codec of this machine, which has " +
                         (codecs ? "0 to " + std::to_string(codecs - 1) : "none") +
                         " (see corvane codecs)");
      const int32_t format =
          wmaFormat_ ? *wmaFormat_ : NearestWmaFormat(control.WMACodecFormats(*wmaCodec_));
      if (!control.SetWMAVals(*wmaCodec_, format))
        throw UsageError("--wma-format " + std::to_string(format) + " is not a format of codec " +
                         std::to_string(*wmaCodec_) + ", which has 0 to " +
                         std::to_string(control.WMACodecsFormatsX(*wmaCodec_) - 1) +
                         " (see corvane codecs)");
      break;
    }
  }
}

}  // namespace cli

}  // namespace corvane
