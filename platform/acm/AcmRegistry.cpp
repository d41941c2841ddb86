/*
 * Turns constant tables into the list of drivers and answers which of them are installed. A driver
 * row names its tag rows, and a tag row pairs a rule with groups of rates, parameters and
 * channels; BuildTag runs the rule once per combination to make a complete format record. The
 * catalogue is filled in two steps, each run once, and its drivers then keep their addresses,
 * which serve as driver ids elsewhere. InstallOnly narrows what the lookups return without
 * touching the catalogue. Two atomics let enumeration and conversion calls be made to fail on
 * demand.
 */
#include "platform/acm/AcmRegistry.h"

#include "platform/ffmpeg/FFmpeg.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>

#include "platform/acm/Acm.h"

namespace corvane {

namespace platform::acm {
namespace {

// ---- Descriptions, in the platform's style -------------------------------------------

std::string Kilohertz(uint32_t rate) {  // "44.100 kHz"
  char text[32];
  // The zero padding matters: 11025 becomes "11.025 kHz", and without it the fraction would read
  // as "11.25".
  std::snprintf(text, sizeof text, "%u.%03u kHz", rate / 1000, rate % 1000);
  return text;
}

std::string Hertz(uint32_t rate) {  // "44,100 Hz"
  char text[32];
  // One separator is enough below 1,000,000 Hz, which covers the rates in the tables; under 1,000
  // there is nothing to separate.
  if (rate >= 1000)
    std::snprintf(text, sizeof text, "%u,%03u Hz", rate / 1000, rate % 1000);
  else
    std::snprintf(text, sizeof text, "%u Hz", rate);
  return text;
}

std::string ChannelText(uint16_t channels) {
  // The tables hold 1 and 2 channels; a greater count would be called "Stereo" too.
  return channels == 1 ? "Mono" : "Stereo";
}

// Copies the packed record byte for byte, so its cbSize must equal sizeof record - 18.
// FindCodecFormat works out the length from cbSize, and a record that disagreed with its own size
// would not be found.
template <typename Extension>
AcmFormat Make(const Extension& record, std::string description, uint32_t blockFrames,
               uint32_t maxBlockBytes) {
  AcmFormat f;
  auto bytes = reinterpret_cast<const uint8_t*>(&record);
  f.Record.assign(bytes, bytes + sizeof record);
  f.Description = std::move(description);
  f.BlockFrames = blockFrames;
  f.MaxBlockBytes = maxBlockBytes;
  return f;
}

// ---- Format rules: one record from (tag, rate, channels, parameter) ------------------

struct Shape {
  // BuildTag fills this by position, so the order of the fields must stay in step with it.
  uint16_t tag;
  uint32_t rate;
  uint16_t channels;
  uint32_t param;         // bits per sample, or kbit/s
  uint32_t frameSamples;  // samples per frame where the codec fixes it
};
using Rule = AcmFormat (*)(const Shape&);

// PCM, and the G.711 laws, which keep PCM's shape at 8 bits.
AcmFormat SampleCoded(const Shape& s) {
  uint16_t bits = uint16_t(s.param);
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes. One block is one sample frame, hence the block
  // length of 1 below.
  uint16_t align = uint16_t(s.channels * bits / 8);
  WAVEFORMATEX w{s.tag, s.channels, s.rate, s.rate * align, align, bits, 0};
  return Make(w,
              Kilohertz(s.rate) + ", " + std::to_string(bits) + " Bit, " + ChannelText(s.channels),
              1, align);
}

// The ADPCM block: 256 bytes per channel up to 11,025 Hz, growing with the rate.
uint16_t AdpcmBlockAlign(const Shape& s) {
  // The division drops the remainder and the maximum lifts 8,000 Hz from 0 to 1: 256 bytes per
  // channel at 8,000 and 11,025 Hz, 512 at 22,050 and 1,024 at 44,100.
  return uint16_t(256 * s.channels * std::max<uint32_t>(1, s.rate / 11025));
}

AcmFormat ImaAdpcm(const Shape& s) {
  uint16_t align = AdpcmBlockAlign(s);
  // A 4-byte header per channel, then two samples per byte; the header holds one more.
  uint16_t perBlock = uint16_t((align - 4 * s.channels) * 8 / (4 * s.channels) + 1);
  IMAADPCMWAVEFORMAT r{};
  // The byte rate is rounded down: 44,100 * 2,048 / 2,041 gives 44,251. Multiplying first keeps
  // the precision, and the product fits 32 bits for the rates listed.
  r.wfx = {s.tag, s.channels, s.rate, s.rate * align / perBlock, align, 4, 2};
  r.wSamplesPerBlock = perBlock;
  return Make(r, Kilohertz(s.rate) + ", 4 Bit, " + ChannelText(s.channels), perBlock, align);
}

AcmFormat MsAdpcm(const Shape& s) {
  static constexpr ADPCMCOEFSET kCoefficients[7] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                    {240, 0}, {460, -208}, {392, -232}};
  uint16_t align = AdpcmBlockAlign(s);
  // A 7-byte header per channel carrying two samples, then two samples per byte.
  uint16_t perBlock = uint16_t((align - 7 * s.channels) * 2 / s.channels + 2);
  ADPCMWAVEFORMAT r{};
  r.wfx = {s.tag, s.channels, s.rate, s.rate * align / perBlock, align, 4, 32};
  r.wSamplesPerBlock = perBlock;
  r.wNumCoef = 7;
  // The table is part of the record, so a destination whose coefficients differ does not match in
  // FindCodecFormat.
  std::memcpy(r.aCoef, kCoefficients, sizeof kCoefficients);
  return Make(r, Kilohertz(s.rate) + ", 4 Bit, " + ChannelText(s.channels), perBlock, align);
}

AcmFormat Gsm610(const Shape& s) {
  // Two 160-sample GSM frames packed into 65 bytes.
  GSM610WAVEFORMAT r{};
  // 8,000 Hz gives 8,000 * 65 / 320 = 1,625 bytes per second. The sample size is 0 because the
  // packed frames have no whole number of bits per sample.
  r.wfx = {s.tag, s.channels, s.rate, s.rate * 65 / 320, 65, 0, 2};
  r.wSamplesPerBlock = 320;
  return Make(r, Kilohertz(s.rate) + ", " + ChannelText(s.channels), 320, 65);
}

AcmFormat MpegLayer3(const Shape& s) {
  uint32_t bitrate = s.param * 1000;
  MPEGLAYER3WAVEFORMAT r{};
  // The block align is 1 as frames vary in length, so the block size has to be read from
  // nBlockSize and MaxBlockBytes.
  r.wfx = {s.tag, s.channels, s.rate, bitrate / 8, 1, 0, 12};
  r.wID = MPEGLAYER3_ID_MPEG;
  r.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
  // 128 kbit/s at 44,100 Hz gives 1,152 / 8 * 128,000 / 44,100 = 417 bytes after rounding down,
  // and 418 with padding. At 576 samples per frame the factor is 72 in place of 144.
  r.nBlockSize = uint16_t(s.frameSamples / 8 * bitrate / s.rate);
  r.nFramesPerBlock = 1;
  r.nCodecDelay = 1105;  // LAME's encoder delay and its decoder's 529 samples
  // A padded frame is one byte longer than nBlockSize.
  return Make(
      r, std::to_string(s.param) + " kBit/s, " + Hertz(s.rate) + ", " + ChannelText(s.channels),
      s.frameSamples, r.nBlockSize + 1u);
}

// ---- The rows ------------------------------------------------------------------------

struct FormatGroup {
  // The spans own nothing: they point at the constant arrays below, which must stay at namespace
  // scope. A group stands for the product of its three lists, so an empty list would yield no
  // formats at all.
  std::span<const uint32_t> rates;
  std::span<const uint32_t> params;
  std::span<const uint16_t> channels;
  // MpegLayer3 is the one rule that reads this; the other rules work out their block length
  // themselves.
  uint32_t frameSamples;
};

struct TagRow {
  uint16_t tag;
  const char* name;
  // Null marks a tag as PCM for AllDrivers, FindCodecFormat and Produces, so a codec row without
  // an encoder name would not be offered as a destination.
  const char* encoder;      // libavcodec encoder; none for PCM
  const char* blockOption;  // encoder option set from nBlockAlign
  Rule rule;
  std::span<const FormatGroup> groups;
};

// Picks the library whose licence and version Describe reports for the driver.
enum class Library { Swresample, Avcodec };

struct DriverRow {
  const char* shortName;
  const char* longName;
  const char* copyright;
  const char* features;
  uint32_t support;
  Library library;
  std::span<const TagRow* const> tags;
};

constexpr uint32_t kPcmRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                  32000, 44100, 48000, 88200, 96000};
constexpr uint32_t kCodecRates[] = {8000, 11025, 22050, 44100};
constexpr uint32_t kPcmBits[] = {8, 16, 24, 32};
constexpr uint32_t k16Bits[] = {16};
constexpr uint32_t k8Bits[] = {8};
constexpr uint32_t k4Bits[] = {4};
// A single 0, so that the parameter loop runs once for a codec without a choice of sample size.
constexpr uint32_t kNoBits[] = {0};
constexpr uint16_t kMonoStereo[] = {1, 2};
constexpr uint16_t kMono[] = {1};

// MPEG-2.5, MPEG-2 and MPEG-1 Layer III: their rates, bitrates and frame lengths.
constexpr uint32_t kMpeg25Rates[] = {8000, 11025, 12000};
// For the MP3 groups the parameter is the bitrate in kbit/s. Each bitrate list belongs with the
// rate list of the same generation, which is why MP3 needs three groups where the other codecs
// have one.
constexpr uint32_t kMpeg25Kbps[] = {8, 16, 24, 32, 40, 48, 56, 64};
constexpr uint32_t kMpeg2Rates[] = {16000, 22050, 24000};
constexpr uint32_t kMpeg2Kbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr uint32_t kMpeg1Rates[] = {32000, 44100, 48000};
constexpr uint32_t kMpeg1Kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

constexpr FormatGroup kPcmGroups[] = {{kPcmRates, kPcmBits, kMonoStereo, 0}};
// The PCM lists of the codec drivers serve the enumerations. CanConvert tests a source with
// IsUsablePcm and not against them, so it also accepts sources that are not listed here.
constexpr FormatGroup kCodecPcmGroups[] = {{kCodecRates, k16Bits, kMonoStereo, 0}};
constexpr FormatGroup kGsmPcmGroups[] = {{kCodecRates, k16Bits, kMono, 0}};
constexpr FormatGroup kMp3PcmGroups[] = {{kMpeg25Rates, k16Bits, kMonoStereo, 0},
                                         {kMpeg2Rates, k16Bits, kMonoStereo, 0},
                                         {kMpeg1Rates, k16Bits, kMonoStereo, 0}};
constexpr FormatGroup kG711Groups[] = {{kCodecRates, k8Bits, kMonoStereo, 0}};
constexpr FormatGroup kAdpcmGroups[] = {{kCodecRates, k4Bits, kMonoStereo, 0}};
constexpr FormatGroup kGsmGroups[] = {{kCodecRates, kNoBits, kMono, 320}};
constexpr FormatGroup kMp3Groups[] = {{kMpeg25Rates, kMpeg25Kbps, kMonoStereo, 576},
                                      {kMpeg2Rates, kMpeg2Kbps, kMonoStereo, 576},
                                      {kMpeg1Rates, kMpeg1Kbps, kMonoStereo, 1152}};

constexpr TagRow kPcm{WAVE_FORMAT_PCM, "PCM", nullptr, nullptr, SampleCoded, kPcmGroups};
// What each codec driver reads: 16-bit PCM of its own rates and channels.
constexpr TagRow kCodecPcm{WAVE_FORMAT_PCM, "PCM", nullptr, nullptr, SampleCoded, kCodecPcmGroups};
constexpr TagRow kGsmPcm{WAVE_FORMAT_PCM, "PCM", nullptr, nullptr, SampleCoded, kGsmPcmGroups};
constexpr TagRow kMp3Pcm{WAVE_FORMAT_PCM, "PCM", nullptr, nullptr, SampleCoded, kMp3PcmGroups};
constexpr TagRow kALaw{WAVE_FORMAT_ALAW, "CCITT A-Law", "pcm_alaw",
                       nullptr,          SampleCoded,   kG711Groups};
constexpr TagRow kULaw{WAVE_FORMAT_MULAW, "CCITT u-Law", "pcm_mulaw",
                       nullptr,           SampleCoded,   kG711Groups};
constexpr TagRow kIma{WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", "adpcm_ima_wav",
                      "block_size",          ImaAdpcm,    kAdpcmGroups};
constexpr TagRow kMsAdpcm{WAVE_FORMAT_ADPCM, "Microsoft ADPCM", "adpcm_ms",
                          "block_size",      MsAdpcm,           kAdpcmGroups};
constexpr TagRow kGsm{WAVE_FORMAT_GSM610, "GSM 6.10", "libgsm_ms", nullptr, Gsm610, kGsmGroups};
constexpr TagRow kMp3{
    WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3", "libmp3lame", nullptr, MpegLayer3, kMp3Groups};

// The order of the tags is the order in which acmFormatTagEnumA numbers them, PCM first.
constexpr const TagRow* kConverterTags[] = {&kPcm};
constexpr const TagRow* kG711Tags[] = {&kCodecPcm, &kALaw, &kULaw};
constexpr const TagRow* kImaTags[] = {&kCodecPcm, &kIma};
constexpr const TagRow* kMsAdpcmTags[] = {&kCodecPcm, &kMsAdpcm};
constexpr const TagRow* kGsmTags[] = {&kGsmPcm, &kGsm};
constexpr const TagRow* kMp3Tags[] = {&kMp3Pcm, &kMp3};

constexpr const char kFFmpeg[] = "Copyright (c) the FFmpeg developers";

// The converter's long name is the one the system lists the PCM tag under.
constexpr DriverRow kDrivers[] = {
    {"MS-PCM", "Microsoft PCM Converter", kFFmpeg,
     "Converts PCM between 8,000 and 96,000 Hz (any rate from 1,000 to 384,000), 8, 16, 24 and "
     "32 bits, mono and stereo, with libswresample.",
     ACMDRIVERDETAILS_SUPPORTF_CONVERTER, Library::Swresample, kConverterTags},
    {"G.711", "FFmpeg CCITT G.711 A-Law and u-Law CODEC", kFFmpeg,
     "Compresses PCM to CCITT G.711 A-Law and u-Law (libavcodec pcm_alaw, pcm_mulaw).",
     ACMDRIVERDETAILS_SUPPORTF_CODEC, Library::Avcodec, kG711Tags},
    {"IMA ADPCM", "FFmpeg IMA ADPCM CODEC", kFFmpeg,
     "Compresses PCM to IMA ADPCM, 4 bits per sample (libavcodec adpcm_ima_wav).",
     ACMDRIVERDETAILS_SUPPORTF_CODEC, Library::Avcodec, kImaTags},
    {"MS-ADPCM", "FFmpeg Microsoft ADPCM CODEC", kFFmpeg,
     "Compresses PCM to Microsoft ADPCM, 4 bits per sample (libavcodec adpcm_ms).",
     ACMDRIVERDETAILS_SUPPORTF_CODEC, Library::Avcodec, kMsAdpcmTags},
    {"GSM 6.10", "FFmpeg GSM 6.10 Audio CODEC",
     "libgsm (c) 1992 J. Degener and C. Bormann, TU Berlin; the FFmpeg developers",
     "Compresses mono PCM to GSM 6.10, 65 bytes per 320 samples (libgsm through libavcodec).",
     ACMDRIVERDETAILS_SUPPORTF_CODEC, Library::Avcodec, kGsmTags},
    {"MPEG Layer-3", "FFmpeg MPEG Layer-3 Codec (LAME)",
     "LAME (c) the LAME project; the FFmpeg developers",
     "Compresses PCM to MPEG-1, -2 and -2.5 Layer III at constant bitrates (LAME through "
     "libavcodec).",
     ACMDRIVERDETAILS_SUPPORTF_CODEC, Library::Avcodec, kMp3Tags},
};

// FFmpeg counts major.minor.micro in 16/8/8 bits; the platform major.minor.build in 8/8/16.
uint32_t PlatformVersion(unsigned ffmpeg) {
  // Version 60.3.100 arrives as 0x3C0364 and leaves as 0x3C030064. The micro part, 8 bits at the
  // source, fits the 16-bit build field.
  return (ffmpeg >> 16 & 0xFF) << 24 | (ffmpeg >> 8 & 0xFF) << 16 | (ffmpeg & 0xFF);
}

AcmTag BuildTag(const TagRow& row) {
  AcmTag tag;
  tag.FormatTag = row.tag;
  tag.Name = row.name;
  tag.Encoder = row.encoder;
  tag.BlockOption = row.blockOption;
  // Channels change fastest, then the parameter, then the rate. This fixes the format index
  // callers see: for the converter 0 is 8,000 Hz 8 Bit Mono, 1 the same in Stereo and 2 is 16 Bit
  // Mono.
  for (const FormatGroup& g : row.groups)
    for (uint32_t rate : g.rates)
      for (uint32_t param : g.params)
        for (uint16_t channels : g.channels)
          tag.Formats.push_back(row.rule({row.tag, rate, channels, param, g.frameSamples}));
  return tag;
}

AcmDriver DriverOf(const DriverRow& row) {
  // Copies what the row itself knows. Licence and version come from Describe and the tags from
  // BuildTag, so that the converter can be made without calling FFmpeg.
  AcmDriver d;
  d.ShortName = row.shortName;
  d.LongName = row.longName;
  d.Copyright = row.copyright;
  d.Features = row.features;
  d.Support = row.support;
  return d;
}

// What FFmpeg says of itself: its licence and version.
void Describe(AcmDriver& d, const DriverRow& row) {
  // Calls into the FFmpeg libraries, so it may run only after ffmpeg::Available() has answered
  // true.
  bool swr = row.library == Library::Swresample;
  d.Licensing = swr ? swresample_license() : avcodec_license();
  d.Version = PlatformVersion(swr ? swresample_version() : avcodec_version());
}

// The drivers, known in two steps: the converter, which needs no library to be described
// (so that a rip that converts nothing loads none), then, the first time the whole list is
// asked for, the codec drivers that libavcodec can serve. A deque keeps the converter where
// it is when the others join it.
struct Catalogue {
  // A flag for each step, since the converter may be needed long before the full list or without
  // it.
  std::once_flag converterOnce, allOnce;
  std::deque<AcmDriver> drivers;
};

Catalogue& TheCatalogue() {
  static Catalogue catalogue;
  return catalogue;
}

AcmDriver& ConverterDriver() {
  Catalogue& c = TheCatalogue();
  std::call_once(c.converterOnce, [&c] {
    // The first row must stay the converter: it is taken here by position, and AllDrivers treats
    // the rows behind it as codecs.
    AcmDriver d = DriverOf(kDrivers[0]);
    for (const TagRow* tag : kDrivers[0].tags) d.Tags.push_back(BuildTag(*tag));
    c.drivers.push_back(std::move(d));
  });
  return c.drivers.front();
}

const std::deque<AcmDriver>& AllDrivers() {
  Catalogue& c = TheCatalogue();
  // Runs the first step before the second, so that the converter is at the front before a codec
  // driver is appended.
  AcmDriver& converter = ConverterDriver();
  std::call_once(c.allOnce, [&c, &converter] {
    // Without FFmpeg there are no codecs to offer, and nothing to say of versions.
    if (!ffmpeg::Available()) return;
    // Until this has run, the converter has an empty licence text and version 0, and it keeps them
    // when FFmpeg is not available. That outcome is final as well: the once flag is set by the
    // early return, so FFmpeg is not tried again.
    Describe(converter, kDrivers[0]);
    for (const DriverRow& row : std::span(kDrivers).subspan(1)) {
      AcmDriver d = DriverOf(row);
      Describe(d, row);
      bool codecs = false;
      for (const TagRow* tag : row.tags) {
        // A codec this libavcodec was built without is not offered.
        if (tag->encoder && !avcodec_find_encoder_by_name(tag->encoder)) continue;
        // PCM tags do not count here. A G.711 driver with just one of its two laws is still
        // offered, with PCM and that law, but one left with PCM alone is dropped.
        codecs |= tag->encoder != nullptr;
        d.Tags.push_back(BuildTag(*tag));
      }
      if (codecs) c.drivers.push_back(std::move(d));
    }
  });
  return c.drivers;
}

std::mutex installedMutex;
// Short names of the drivers to show, compared exactly; an empty list means all of them. Guarded
// by installedMutex.
std::vector<std::string> installedOnly;
std::atomic<bool> enumerationFails{false};
// Conversions still to let through: negative means no failure, 0 means that each call fails.
std::atomic<int32_t> conversionsUntilFailure{-1};

}  // namespace

const std::deque<AcmDriver>& AcmRegistry::Known() {
  return AllDrivers();
}

std::vector<const AcmDriver*> AcmRegistry::Installed() {
  // Held while the catalogue may be filled for the first time, so the code inside the two once
  // steps must not take this mutex.
  std::lock_guard lock(installedMutex);
  std::vector<const AcmDriver*> drivers;
  for (const AcmDriver& d : Known())
    if (installedOnly.empty() ||
        std::find(installedOnly.begin(), installedOnly.end(), d.ShortName) != installedOnly.end())
      drivers.push_back(&d);
  return drivers;
}

const AcmDriver* AcmRegistry::InstalledConverter() {
  // Asks for the converter alone and not for Known(), which would load FFmpeg. The name test must
  // follow the same rule as Installed().
  const AcmDriver& converter = ConverterDriver();
  std::lock_guard lock(installedMutex);
  bool installed = installedOnly.empty() || std::find(installedOnly.begin(), installedOnly.end(),
                                                      converter.ShortName) != installedOnly.end();
  return installed ? &converter : nullptr;
}

bool AcmRegistry::IsInstalled(const AcmDriver* driver) {
  // Compares addresses without reading through `driver`, so a caller may pass a pointer it knows
  // nothing about.
  for (const AcmDriver* d : Installed())
    if (d == driver) return true;
  return false;
}

void AcmRegistry::InstallOnly(const std::vector<std::string>& shortNames) {
  std::lock_guard lock(installedMutex);
  // Takes effect from the next lookup. Names that match no driver are accepted, and a list made up
  // of such names leaves nothing installed.
  installedOnly = shortNames;
}

void AcmRegistry::FailEnumeration(bool fail) {
  enumerationFails = fail;
}

bool AcmRegistry::EnumerationFails() {
  return enumerationFails;
}

void AcmRegistry::FailConversionsAfter(int32_t after) {
  // 2 lets two conversions pass and fails the third and those after it, until another value is
  // set; -1 turns the failures off.
  conversionsUntilFailure = after;
}

bool AcmRegistry::ConversionFails() {
  int32_t left = conversionsUntilFailure.load();
  // The exchange gives each passing call its own count even when several threads convert at once.
  // If another thread got there first, `left` is reloaded and tested again, so the count cannot
  // drop below 0. On success `left` keeps the value from before the decrement, and the call that
  // takes the count from 1 to 0 still passes.
  while (left > 0 && !conversionsUntilFailure.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

}  // namespace platform::acm

}  // namespace corvane
