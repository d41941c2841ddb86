// The encoder settings of `corvane rip`: taken from its options, checked, and handed to the
// ripper control through its public setting members.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Command.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

// What the control raised through TagCodecs and TagFormats; the command's event sink fills it.
struct CatalogueEvents {
  std::vector<std::string> tags, formats;
};

class RipSettings {
 public:
  // Takes the settings options out of `args`. UsageError for a value out of its range, or an
  // option of another format than `format`.
  RipSettings(Args& args, corvane::eConvertTo format);

  // Sets an initialised control. UsageError for a codec format the control does not offer
  // (checked through `events`, which the control's sink fills).
  void Apply(corvane::cCorvane& control, CatalogueEvents& events) const;

  // The options, for the usage line.
  static std::string Usage();

 private:
  std::optional<corvane::WAV_Properties> wav_;
  std::optional<std::pair<std::string, std::string>> acm_;  // tag and format texts
  std::optional<corvane::MP3_Properties> mp3_;
  std::optional<corvane::OGG_Properties> ogg_;
  std::optional<int32_t> ape_;
  std::optional<corvane::WMA_Properties> wma_;
};

}  // namespace cli

}  // namespace corvane
