// The encoder settings of a rip: taken from the options of its format, judged against what
// the format can take (so that a value is honoured or refused, never quietly changed), and
// handed to the ripper control through its public setting members.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Args.h"
#include "cli/Formats.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

// What the control raised through TagCodecs and TagFormats; the command's event sink fills it.
struct CatalogueEvents {
  std::vector<std::string> tags, formats;
};

class RipSettings {
 public:
  // UsageError for an option of another format than `format`, or for values that the
  // format cannot take (alone or together).
  RipSettings(const Args& args, const FormatRow& format);

  // Sets an initialised control. UsageError for what only the codecs themselves can judge:
  // an Ogg bitrate libvorbis does not code, a compression manager format or a Windows Media
  // Audio index this machine does not have (found through `events`, which the control's
  // sink fills).
  void Apply(corvane::cCorvane& control, CatalogueEvents& events) const;

 private:
  corvane::eConvertTo format_;
  corvane::WAV_Properties wav_{};
  std::pair<std::string, std::string> acm_;  // tag and format texts
  corvane::MP3_Properties mp3_;
  corvane::OGG_Properties ogg_{};
  int32_t ape_ = 0;
  std::optional<int32_t> wmaCodec_, wmaFormat_;
};

}  // namespace cli

}  // namespace corvane
