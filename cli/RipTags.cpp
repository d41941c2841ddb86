/*
 * Carries the tag options from the command line to the control through one table, whose rows tie
 * an option to its text and to the control's setter. From and Apply both walk that table, so a tag
 * added there is read and put alike.
 */
#include "cli/RipTags.h"

#include "cli/FormatSettings.h"

namespace corvane {

namespace cli {

namespace {

struct TagRow {
  const char* option;
  std::string RipTags::*text;
  void (corvane::cCorvane::*put)(const std::string&);
};

const TagRow kTags[] = {
    {"--artist", &RipTags::artist, &corvane::cCorvane::Tag_Artist},
    {"--album", &RipTags::album, &corvane::cCorvane::Tag_Album},
    {"--title", &RipTags::title, &corvane::cCorvane::Tag_Title},
    {"--year", &RipTags::year, &corvane::cCorvane::Tag_SongYear},
    {"--genre", &RipTags::genre, &corvane::cCorvane::Tag_Genre},
    {"--comment", &RipTags::comment, &corvane::cCorvane::Tag_Comment},
    {"--tracknumber", &RipTags::trackNumber, &corvane::cCorvane::Tag_TrackNumber},
};

}  // namespace

RipTags RipTags::From(const Args& args) {
  RipTags tags;
  for (const TagRow& row : kTags) tags.*row.text = args.Text(row.option);
  return tags;
}

void RipTags::Apply(corvane::cCorvane& control, int32_t track, int32_t tracks,
                    const corvane::OutputFormat& format) const {
  // A copy, so that a track number filled in for one track does not stick when the same tags serve
  // the next.
  RipTags texts = *this;
  if (texts.trackNumber.empty()) {
    texts.trackNumber = std::to_string(track);
    const FormatSettings* settings = SettingsOfFormat(format.Word);
    // Track 3 of 12 becomes "3/12" where the format takes the total, else "3"; an unknown count of
    // 0 also leaves "3".
    if (settings && settings->trackOfTracks && tracks > 0)
      texts.trackNumber.append("/").append(std::to_string(tracks));
  }
  for (const TagRow& row : kTags) (control.*row.put)(texts.*row.text);
}

}  // namespace cli

}  // namespace corvane
