#include "control/cEncoderSettings.h"

#include <limits>

#include "corvane/CdAudio.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "encoders/EncAPE.h"
#include "encoders/EncMP3X.h"
#include "encoders/EncOGG.h"
#include "encoders/EncWAV.h"
#include "encoders/EncWMA.h"
#include "encoders/mdlACM.h"

namespace corvane {

namespace {

using Impl = cCorvane::Impl;

// An encoder the control should have; a failed Init can leave the later ones missing.
template <typename Encoder>
Encoder& Need(const std::shared_ptr<Encoder>& encoder) {
  if (!encoder) throw Error(ERR_NOT_INIT, "The control is not initialised (call Init)");
  return *encoder;
}

// The SetMP3 steps, in the order they set the encoder. A 0 in a NotZero field keeps the
// encoder's value; the vbr steps run only when the record asks for the VBR frame.
enum class When { Always, NotZero };

struct Mp3Step {
  When when;
  bool vbr;
  int32_t (*value)(const MP3_Properties&);
  void (*put)(EncMP3X&, int32_t);
};

#define CORVANE_MP3_STEP(when, vbr, field, property, Type)                     \
  Mp3Step {                                                                    \
    When::when, vbr, [](const MP3_Properties& p) { return int32_t(p.field); }, \
        [](EncMP3X& e, int32_t v) { e.property(Type(v)); }                     \
  }

const Mp3Step kMp3Steps[] = {
    CORVANE_MP3_STEP(NotZero, false, ABRBitrate, ABRBitrate, int32_t),
    CORVANE_MP3_STEP(NotZero, false, Bitrate, Bitrate, int32_t),
    CORVANE_MP3_STEP(Always, false, CopyrightBit, CopyrightBit, bool),
    CORVANE_MP3_STEP(Always, false, ErrorProtection, ErrorProtection, bool),
    CORVANE_MP3_STEP(Always, false, Mode, Mode, MPEGMode),
    CORVANE_MP3_STEP(Always, false, OriginalBit, OriginalBit, bool),
    CORVANE_MP3_STEP(NotZero, false, SampleRate, OutSamplerate, int32_t),
    CORVANE_MP3_STEP(NotZero, false, Quality, Quality, int32_t),
    CORVANE_MP3_STEP(Always, false, StrictISO, StrictISO, bool),
    // Set only ever to true: false leaves the frame as it was, with the other VBR fields.
    CORVANE_MP3_STEP(NotZero, true, WriteVBRTag, WriteVBRTag, bool),
    CORVANE_MP3_STEP(Always, true, VBR, VBR, VBRMode),
    CORVANE_MP3_STEP(Always, true, VBRForceMinBitrate, VBRForceMinBitrate, bool),
    CORVANE_MP3_STEP(NotZero, true, VBRMaxBitrate, VBRMaxBitrate, int32_t),
    CORVANE_MP3_STEP(NotZero, true, VBRMinBitrate, VBRMinBitrate, int32_t),
    CORVANE_MP3_STEP(NotZero, true, VBRQuality, VBRQuality, int32_t),
};

#undef CORVANE_MP3_STEP

// The public Monkey's Audio levels and the library's.
struct ApeLevel {
  int32_t level;
  int32_t compression;
};

constexpr ApeLevel kApeLevels[] = {{0, 1000}, {1, 2000}, {2, 3000}, {3, 4000}, {4, 5000}};

// What an empty SetACM tag stands for (the format: CD audio's).
constexpr char kPcmTag[] = "PCM";

// The Ogg Vorbis encoder's modes.
constexpr int32_t kOggBitrateMode = 0;
constexpr int32_t kOggQualityMode = 1;

}  // namespace

cEncoderSettings::cEncoderSettings(Impl& control) : control_(control) {
  control_.RequireInit();
}

void cEncoderSettings::SetMP3(const MP3_Properties& properties) {
  EncMP3X& mp3 = Need(control_.EncoderAs<EncMP3X>(CONVERT_TO_MP3));
  for (const Mp3Step& step : kMp3Steps) {
    if (step.vbr && !properties.WriteVBRTag) continue;
    int32_t value = step.value(properties);
    if (step.when == When::NotZero && value == 0) continue;
    step.put(mp3, value);
  }
}

void cEncoderSettings::SetAPE(int32_t level) {
  EncAPE& ape = Need(control_.EncoderAs<EncAPE>(CONVERT_TO_APE));
  for (const ApeLevel& row : kApeLevels)
    if (row.level == level) ape.CompressionLevel(row.compression);
}

void cEncoderSettings::SetWAV(WAV_Properties& properties) {
  EncWAV& wav = Need(control_.EncoderAs<EncWAV>(CONVERT_TO_WAV));
  // A zero field stands for CD audio's value.
  if (properties.lSampleRate == 0) properties.lSampleRate = kCdSampleRate;
  if (properties.nBitsPerSample == 0) properties.nBitsPerSample = kCdBitsPerSample;
  if (properties.nChannels == 0) properties.nChannels = kCdChannels;
  wav.WriteWAVHeader(control_.wavHeader);
  wav.SetFormatX(properties.lSampleRate, properties.nChannels, properties.nBitsPerSample);
}

void cEncoderSettings::SetACM(const std::string& tag, const std::string& format) {
  EncWAV& wav = Need(control_.EncoderAs<EncWAV>(CONVERT_TO_WAV));
  const std::string tagText = tag.empty() ? kPcmTag : tag;
  const std::string formatText = format.empty() ? kCdFormatDescription : format;
  wav.WriteWAVHeader(control_.wavHeader);
  // Texts that match nothing would bring back what an older search found, perhaps over a
  // later SetWAV: they leave the writer's format as it is.
  mdlACM::FindACMFormat(*control_.catalogue, tagText, formatText);
  if (!control_.catalogue->Matched) return;
  wav.SetFormatACM(tagText, formatText);
}

void cEncoderSettings::SetOGG(const OGG_Properties& properties) {
  EncOGG& ogg = Need(control_.EncoderAs<EncOGG>(CONVERT_TO_OGG));
  const int64_t bitsPerSecond = int64_t(properties.lBitrateNominal) * 1000;
  if (bitsPerSecond < std::numeric_limits<int32_t>::min() ||
      bitsPerSecond > std::numeric_limits<int32_t>::max())
    throw Error(ERR_SETTING_OVERFLOW, "An Ogg Vorbis bitrate of " +
                                          std::to_string(properties.lBitrateNominal) +
                                          " kbit/s is beyond what the encoder can hold");
  ogg.EncoderMode(properties.eMode == Bitrate_Mode ? kOggBitrateMode : kOggQualityMode);
  ogg.BitrateNominal(int32_t(bitsPerSecond));
  ogg.Quality(float(properties.lQuality / 10.0));
}

bool cEncoderSettings::OGGBitrateRange(int32_t& lowest, int32_t& highest) {
  return Need(control_.EncoderAs<EncOGG>(CONVERT_TO_OGG))
      .NominalBitrates(kCdSampleRate, kCdChannels, lowest, highest);
}

bool cEncoderSettings::SetWMA(const WMA_Properties& properties) {
  return Need(control_.EncoderAs<EncWMA>(CONVERT_TO_WMA))
      .SelectFormat(properties.lCodec, properties.lFormat);
}

}  // namespace corvane
