// The encoder settings of a rip: the options of its format, read by the format's row of
// cli/FormatSettings and handed to the ripper control through its public setting members.
#pragma once

#include "cli/Args.h"
#include "cli/FormatSettings.h"
#include "corvane/OutputFormats.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

class RipSettings {
 public:
  // UsageError for an option of another format than `format`, or for values that the
  // format cannot take (alone or together).
  RipSettings(const Args& args, const corvane::OutputFormat& format);

  // Sets an initialised control; UsageError for what only the codecs themselves can judge
  // (see ApplySettings).
  void Apply(corvane::cCorvane& control, CatalogueEvents& events) const;

 private:
  ApplySettings apply_;
};

}  // namespace cli

}  // namespace corvane
