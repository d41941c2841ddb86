// The settings of each output format, one row a format: its options (shown under their own
// heading, taken by rip and rip-disc), how they are read and judged against what the
// format can take (so that a value is honoured or refused, never quietly changed), and how
// they reach the ripper control through its public setting members. The formats themselves
// are the library's (corvane/OutputFormats.h); a format without a row here is set with
// nothing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/Options.h"
#include "corvane/cCorvane.h"

namespace corvane {

namespace cli {

// What the control raised through TagCodecs and TagFormats; the command's event sink fills it.
struct CatalogueEvents {
  std::vector<std::string> tags, formats;
};

// Hands what was read to an initialised control. UsageError for what only the codecs can
// judge: an Ogg bitrate libvorbis does not code, a compression manager format or a Windows
// Media Audio index this machine does not have (found through the events the control's
// sink fills).
using ApplySettings = std::function<void(corvane::cCorvane& control, CatalogueEvents& events)>;

struct FormatSettings {
  const char* word;     // the format's corvane::OutputFormat::Word
  const char* heading;  // its options' heading in help
  // Its own options; each belongs to this format (OptionRow::format) and to the commands that
  // encode, whatever the row says.
  std::span<const OptionRow> options;
  // Reads the options. UsageError for values the format cannot take, alone or together.
  ApplySettings (*read)(const Args& args);
  // The track number tag counts the disc's tracks too, "3/12", as ID3 players show it.
  bool trackOfTracks = false;
};

// The row of the format named `word`; nullptr when the tool sets nothing of it.
const FormatSettings* SettingsOfFormat(const std::string& word);

// The options of every format, in the order of the formats, as rows of the option table.
std::vector<OptionRow> FormatOptionRows(unsigned commands);

}  // namespace cli

}  // namespace corvane
