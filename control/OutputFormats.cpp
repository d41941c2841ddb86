#include "corvane/OutputFormats.h"

#include <memory>
#include <vector>

#include "control/cCorvaneImpl.h"
#include "encoders/EncAPE.h"
#include "encoders/EncMP3X.h"
#include "encoders/EncOGG.h"
#include "encoders/EncWAV.h"
#include "encoders/EncWMA.h"

namespace corvane {

namespace {

using Impl = cCorvane::Impl;

// The WAV writer starts out writing its header, as the control's WAVHeader says.
std::shared_ptr<IEncoder> MakeWav(Impl& c) {
  auto wav = std::make_shared<EncWAV>(c.catalogue);
  wav->WriteWAVHeader(true);
  c.wavHeader = true;
  return wav;
}

template <typename Encoder>
std::shared_ptr<IEncoder> Make(Impl&) {
  return std::make_shared<Encoder>();
}

// A format is one row: what hosts and the tool see of it, and how the control makes its
// encoder. Init makes them in this order.
struct FormatRow {
  OutputFormat format;
  std::shared_ptr<IEncoder> (*make)(Impl&);
  // Without `make`: the format whose encoder it writes with, made by an earlier row.
  eConvertTo sharesWith = eConvertTo(0);
};

const FormatRow kFormats[] = {
    {{CONVERT_TO_WAV, "WAV", "wav", "wav", OUTPUT_ANY}, MakeWav},
    {{CONVERT_TO_ACM, "WAV (compression manager)", "acm", "wav", OUTPUT_ANY},
     nullptr,
     CONVERT_TO_WAV},
    {{CONVERT_TO_MP3, "MP3", "mp3", "mp3", OUTPUT_ANY}, Make<EncMP3X>},
    {{CONVERT_TO_OGG, "Ogg Vorbis", "ogg", "ogg|oga", OUTPUT_ANY}, Make<EncOGG>},
    {{CONVERT_TO_APE, "Monkey's Audio", "ape", "ape", OUTPUT_SEEKABLE}, Make<EncAPE>},
    {{CONVERT_TO_WMA, "Windows Media Audio", "wma", "wma", OUTPUT_REGULAR}, Make<EncWMA>},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() {
  static const std::vector<OutputFormat> formats = [] {
    std::vector<OutputFormat> rows;
    for (const FormatRow& row : kFormats) rows.push_back(row.format);
    return rows;
  }();
  return formats;
}

const OutputFormat* FindOutputFormat(int32_t format) {
  for (const OutputFormat& row : OutputFormats())
    if (row.Format == format) return &row;
  return nullptr;
}

void cCorvane::Impl::MakeEncoders() {
  for (const FormatRow& row : kFormats)
    encoders[row.format.Format] = row.make ? row.make(*this) : encoders.at(row.sharesWith);
}

std::shared_ptr<IEncoder> cCorvane::Impl::EncoderOf(int32_t format) const {
  auto found = encoders.find(format);
  return found == encoders.end() ? nullptr : found->second;
}

}  // namespace corvane
