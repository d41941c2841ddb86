/*
 * Settles the encoder options in two steps: the constructor refuses those of another format and
 * reads the rest into a callable, which Apply later runs on the control. Without settings for the
 * format, Apply does nothing.
 */
#include "cli/RipSettings.h"

namespace corvane {

namespace cli {

RipSettings::RipSettings(const Args& args, const corvane::OutputFormat& format) {
  for (const std::string& name : args.Given()) {
    const OptionRow* row = FindOption(name, kRip);
    if (row && row->format && row->format != std::string(format.Word))
      throw UsageError(name + " applies to --format " + row->format + ", not " + format.Word);
  }
  if (const FormatSettings* settings = SettingsOfFormat(format.Word)) apply_ = settings->read(args);
}

void RipSettings::Apply(corvane::cCorvane& control, CatalogueEvents& events) const {
  if (apply_) apply_(control, events);
}

}  // namespace cli

}  // namespace corvane
