#include "cli/RipSettings.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace corvane {

namespace cli {

namespace {

using corvane::MP3_Properties;

// Every settings option, the format it belongs to and its value, for the usage line and
// for refusing an option the chosen format would ignore.
struct OptionRow {
  const char* option;
  const char* value;  // nullptr for a flag
  corvane::eConvertTo format;
};

constexpr OptionRow kOptions[] = {
    {"--wav", "RATE:CHANNELS:BITS", corvane::CONVERT_TO_WAV},
    {"--acm-tag", "TEXT", corvane::CONVERT_TO_ACM},
    {"--acm-format", "TEXT", corvane::CONVERT_TO_ACM},
    {"--mp3-bitrate", "KBPS", corvane::CONVERT_TO_MP3},
    {"--mp3-mode", "stereo|joint|dual|mono|auto", corvane::CONVERT_TO_MP3},
    {"--mp3-vbr", "off|mt|rh|abr|mtrh", corvane::CONVERT_TO_MP3},
    {"--mp3-quality", "1-9", corvane::CONVERT_TO_MP3},
    {"--mp3-vbr-quality", "1-9", corvane::CONVERT_TO_MP3},
    {"--mp3-min-bitrate", "KBPS", corvane::CONVERT_TO_MP3},
    {"--mp3-max-bitrate", "KBPS", corvane::CONVERT_TO_MP3},
    {"--mp3-force-min-bitrate", nullptr, corvane::CONVERT_TO_MP3},
    {"--mp3-abr-bitrate", "KBPS", corvane::CONVERT_TO_MP3},
    {"--mp3-vbr-tag", nullptr, corvane::CONVERT_TO_MP3},
    {"--mp3-samplerate", "HZ", corvane::CONVERT_TO_MP3},
    {"--mp3-copyright", nullptr, corvane::CONVERT_TO_MP3},
    {"--mp3-original", nullptr, corvane::CONVERT_TO_MP3},
    {"--mp3-crc", nullptr, corvane::CONVERT_TO_MP3},
    {"--mp3-strict-iso", nullptr, corvane::CONVERT_TO_MP3},
    {"--ogg-quality", "0-10", corvane::CONVERT_TO_OGG},
    {"--ogg-bitrate", "KBPS", corvane::CONVERT_TO_OGG},
    {"--ape-level", "0-4", corvane::CONVERT_TO_APE},
    {"--wma-codec", "I", corvane::CONVERT_TO_WMA},
    {"--wma-format", "J", corvane::CONVERT_TO_WMA},
};

struct FormatWord {
  corvane::eConvertTo format;
  const char* word;
};

const FormatWord kFormatWords[] = {
    {corvane::CONVERT_TO_WAV, "wav"}, {corvane::CONVERT_TO_ACM, "acm"},
    {corvane::CONVERT_TO_MP3, "mp3"}, {corvane::CONVERT_TO_WMA, "wma"},
    {corvane::CONVERT_TO_OGG, "ogg"}, {corvane::CONVERT_TO_APE, "ape"},
};

std::string WordOf(corvane::eConvertTo format) {
  for (const FormatWord& f : kFormatWords)
    if (f.format == format) return f.word;
  return std::to_string(int(format));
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

template <typename T>
T Chosen(Args& args, const std::string& option, std::span<const Choice<T>> choices) {
  std::string word = args.Value(option);
  for (const Choice<T>& c : choices)
    if (word == c.word) return c.value;
  std::string words;
  for (const Choice<T>& c : choices) words += std::string(words.empty() ? "" : ", ") + c.word;
  throw UsageError(option + " takes " + words + ", not \"" + word + "\"");
}

// The MP3 numbers. A 0 means "keep" to the control, so none can be chosen as 0.
struct Mp3Number {
  const char* option;
  long low, high;
  int32_t MP3_Properties::*field;
};

const Mp3Number kMp3Numbers[] = {
    {"--mp3-bitrate", 8, 320, &MP3_Properties::Bitrate},
    {"--mp3-abr-bitrate", 8, 320, &MP3_Properties::ABRBitrate},
    {"--mp3-min-bitrate", 8, 320, &MP3_Properties::VBRMinBitrate},
    {"--mp3-max-bitrate", 8, 320, &MP3_Properties::VBRMaxBitrate},
    {"--mp3-quality", 1, 9, &MP3_Properties::Quality},
    {"--mp3-vbr-quality", 1, 9, &MP3_Properties::VBRQuality},
};

struct Mp3Flag {
  const char* option;
  bool MP3_Properties::*field;
};

const Mp3Flag kMp3Flags[] = {
    {"--mp3-copyright", &MP3_Properties::CopyrightBit},
    {"--mp3-original", &MP3_Properties::OriginalBit},
    {"--mp3-crc", &MP3_Properties::ErrorProtection},
    {"--mp3-strict-iso", &MP3_Properties::StrictISO},
    {"--mp3-force-min-bitrate", &MP3_Properties::VBRForceMinBitrate},
    {"--mp3-vbr-tag", &MP3_Properties::WriteVBRTag},
};

// The control sets the VBR mode, and the settings that count only under one, together with
// the VBR information frame. Each option here asks for that; without --mp3-vbr, the first
// one given names the mode meant.
struct ImpliedVbr {
  const char* option;
  corvane::VBRMode mode;
};

const ImpliedVbr kImpliedVbr[] = {
    {"--mp3-abr-bitrate", corvane::ABR_VBR},      {"--mp3-vbr-quality", corvane::RH_VBR},
    {"--mp3-min-bitrate", corvane::RH_VBR},       {"--mp3-max-bitrate", corvane::RH_VBR},
    {"--mp3-force-min-bitrate", corvane::RH_VBR}, {"--mp3-bitrate", corvane::OFF_VBR},
    {"--mp3-vbr-tag", corvane::RH_VBR},
};

constexpr long kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// What the PCM converter makes; 0 stands for the CD's own value.
constexpr long kWavBits[] = {0, 8, 16, 24, 32};
constexpr long kLowestWavRate = 1000, kHighestWavRate = 384000, kMostWavChannels = 2;

corvane::WAV_Properties WavShape(const std::string& text) {
  const std::string usage =
      "--wav takes RATE:CHANNELS:BITS (0 for the CD's 44100:2:16), not \"" + text + "\"";
  size_t first = text.find(':'), second = text.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos ||
      text.find(':', second + 1) != std::string::npos)
    throw UsageError(usage);
  long rate = 0, channels = 0, bits = 0;
  bool rateOk = ParseWholeNumber(text.substr(0, first), rate);
  bool channelsOk = ParseWholeNumber(text.substr(first + 1, second - first - 1), channels);
  bool bitsOk = ParseWholeNumber(text.substr(second + 1), bits);
  if (!rateOk || !channelsOk || !bitsOk) throw UsageError(usage);
  if (rate != 0 && (rate < kLowestWavRate || rate > kHighestWavRate))
    throw UsageError("--wav: the rate is 1000 to 384000 Hz (or 0), not " + std::to_string(rate));
  if (channels < 0 || channels > kMostWavChannels)
    throw UsageError("--wav: the channels are 1 or 2 (or 0), not " + std::to_string(channels));
  if (std::find(std::begin(kWavBits), std::end(kWavBits), bits) == std::end(kWavBits))
    throw UsageError("--wav: the bits are 8, 16, 24 or 32 (or 0), not " + std::to_string(bits));
  return {int32_t(rate), int16_t(channels), int16_t(bits)};
}

std::optional<MP3_Properties> Mp3Settings(Args& args) {
  bool any = false;
  for (const OptionRow& row : kOptions)
    any |= row.format == corvane::CONVERT_TO_MP3 && args.Has(row.option);
  if (!any) return std::nullopt;
  MP3_Properties p;
  p.VBR = corvane::RH_VBR;
  bool vbr = args.Has("--mp3-vbr");
  for (auto it = std::rbegin(kImpliedVbr); it != std::rend(kImpliedVbr); ++it)
    if (args.Has(it->option)) {
      p.VBR = it->mode;
      vbr = true;
    }
  p.WriteVBRTag = vbr;
  if (args.Has("--mp3-vbr")) p.VBR = Chosen<corvane::VBRMode>(args, "--mp3-vbr", kVbrModes);
  if (args.Has("--mp3-mode")) p.Mode = Chosen<corvane::MPEGMode>(args, "--mp3-mode", kMp3Modes);
  for (const Mp3Number& n : kMp3Numbers)
    p.*n.field = int32_t(args.Number(n.option, 0, n.low, n.high));
  for (const Mp3Flag& f : kMp3Flags) p.*f.field |= args.Flag(f.option);
  long rate = args.Number("--mp3-samplerate", 0, kMp3Rates[0], std::end(kMp3Rates)[-1]);
  if (rate && std::find(std::begin(kMp3Rates), std::end(kMp3Rates), rate) == std::end(kMp3Rates))
    throw UsageError(
        "--mp3-samplerate takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
        "44100 or 48000, not " +
        std::to_string(rate));
  p.SampleRate = int32_t(rate);
  return p;
}

std::optional<corvane::OGG_Properties> OggSettings(Args& args) {
  bool quality = args.Has("--ogg-quality"), bitrate = args.Has("--ogg-bitrate");
  if (quality && bitrate) throw UsageError("--ogg-quality and --ogg-bitrate exclude each other");
  if (quality)
    return corvane::OGG_Properties{corvane::Quality_Mode, 0,
                                   int32_t(args.Number("--ogg-quality", 0, 0, 10))};
  if (bitrate)
    return corvane::OGG_Properties{corvane::Bitrate_Mode,
                                   int32_t(args.Number("--ogg-bitrate", 0, 32, 500)), 0};
  return std::nullopt;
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

}  // namespace

RipSettings::RipSettings(Args& args, corvane::eConvertTo format) {
  for (const OptionRow& row : kOptions)
    if (row.format != format && args.Has(row.option))
      throw UsageError(std::string(row.option) + " applies to --format " + WordOf(row.format));
  if (args.Has("--wav")) wav_ = WavShape(args.Value("--wav"));
  if (args.Has("--acm-tag") || args.Has("--acm-format"))
    acm_ = std::make_pair(args.Value("--acm-tag"), args.Value("--acm-format"));
  mp3_ = Mp3Settings(args);
  ogg_ = OggSettings(args);
  if (args.Has("--ape-level")) ape_ = int32_t(args.Number("--ape-level", 0, 0, 4));
  if (args.Has("--wma-codec") || args.Has("--wma-format"))
    wma_ = corvane::WMA_Properties{int32_t(args.Number("--wma-codec", 0, 0, 999)),
                                   int32_t(args.Number("--wma-format", 0, 0, 9999))};
}

void RipSettings::Apply(corvane::cCorvane& control, CatalogueEvents& events) const {
  if (wav_) {
    corvane::WAV_Properties shape = *wav_;
    control.SetWAV(shape);
  }
  if (acm_) {
    // The control takes texts that match nothing without a word: ask the catalogue first.
    const std::string tag = acm_->first.empty() ? "PCM" : acm_->first;
    const std::string format = acm_->second.empty() ? "44.100 kHz, 16 Bit, Stereo" : acm_->second;
    if (!CatalogueHas(control, events, tag, format))
      throw UsageError("no compression manager tag with \"" + tag +
                       "\" in its name has a format with \"" + format +
                       "\" in its description (see corvane codecs)");
    control.SetACM(acm_->first, acm_->second);
  }
  if (mp3_) control.SetMP3(*mp3_);
  if (ogg_) control.SetOGG(*ogg_);
  if (ape_) control.SetAPE(*ape_);
  if (wma_ && !control.SetWMA(*wma_))
    throw UsageError("--wma-codec " + std::to_string(wma_->lCodec) + " --wma-format " +
                     std::to_string(wma_->lFormat) +
                     " is not a Windows Media Audio format of this machine (see corvane codecs)");
}

std::string RipSettings::Usage() {
  // One line per format, under the command's own.
  std::string usage;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    if (i == 0 || kOptions[i - 1].format != row.format)
      usage += "\n      " + WordOf(row.format) + ":";
    usage += std::string(" [") + row.option;
    if (row.value) usage += std::string(" ") + row.value;
    usage += "]";
  }
  return usage;
}

}  // namespace cli

}  // namespace corvane
