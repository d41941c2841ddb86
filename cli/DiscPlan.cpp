/*
 * Turns a disc's layout and names into the track records and file paths of a rip. Plan checks the
 * track numbers, builds the records, expands the name template for those that are not data, and
 * then derives the shared folder and the base name from the finished names, so its steps cannot be
 * reordered freely. SettingsOf stands apart and only lists options for the log.
 */
#include "cli/DiscPlan.h"

#include <algorithm>
#include <filesystem>

#include "cli/FileNames.h"

namespace corvane {

namespace cli {

namespace {

using Result = TrackRecord::Result;

// `relative` below `folder`, as the user wrote the folder ("." adds nothing).
std::string Below(const std::string& folder, const std::string& relative) {
  if (folder == "." || folder.empty()) return relative;
  // Trailing slashes go, so "out//" and "a.mp3" give "out/a.mp3"; a lone "/" stays and gets no
  // second slash.
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base == "/" ? "/" + relative : base + "/" + relative;
}

// The folders the paths share, from the front: "a/b" for "a/b/c.mp3" and "a/b/d.mp3".
std::string CommonFolder(const std::vector<std::string>& paths) {
  // Starts from the first path's folder and is cut back by each further path to the leading parts
  // they share. Whole parts are compared, not characters: "ab/x.mp3" and "ac/y.mp3" share nothing.
  // No paths give "", and a single path gives its whole folder.
  std::vector<std::string> common;
  bool first = true;
  for (const std::string& path : paths) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(path).parent_path()) parts.push_back(part.string());
    if (first) {
      common = parts;
      first = false;
      continue;
    }
    size_t same = 0;
    while (same < common.size() && same < parts.size() && common[same] == parts[same]) ++same;
    common.resize(same);
  }
  std::string out;
  for (const std::string& part : common) out += (out.empty() ? "" : "/") + part;
  return out;
}

std::string TrackRange(const DiscLayout& layout) {
  return std::to_string(layout.FirstNumber()) + " to " + std::to_string(layout.LastNumber());
}

}  // namespace

// Stops at the first number the layout lacks; an empty list passes, as it stands for the whole
// disc.
void CheckTracks(const DiscLayout& layout, const DiscPlan& plan) {
  for (int number : plan.tracks)
    if (!layout.Track(number))
      throw UsageError("--tracks names track " + std::to_string(number) +
                       ", which this disc does not have (it has tracks " + TrackRange(layout) +
                       ")");
}

// `disc.layout`, `disc.names`, `disc.discId` and `disc.extension` must be filled first, and the
// names must be chosen for this same layout, because looking up a track without a name throws. A
// bad track number throws before the old records are cleared; a clash with the disc's own files
// throws only after the record is filled.
void Plan(DiscRecord& disc, const DiscPlan& plan) {
  const DiscLayout& layout = disc.layout;
  CheckTracks(layout, plan);
  std::vector<int> asked = plan.tracks;
  if (asked.empty())
    for (const TrackLayout& track : layout.tracks) asked.push_back(track.number);
  disc.tracks.clear();
  if (plan.hiddenTrack && layout.hidden > 0) {
    TrackRecord hidden;
    hidden.number = 0;
    hidden.sectors = layout.hidden;
    disc.tracks.push_back(hidden);
  }
  for (int number : asked) {
    // The pointer cannot be null here: CheckTracks has passed the numbers asked for, and the
    // others come from the layout itself.
    const TrackLayout& track = *layout.Track(number);
    TrackRecord record;
    record.number = number;
    record.sectors = track.sectors;
    record.isrc = track.isrc;
    if (!track.audio) record.result = Result::Data;
    disc.tracks.push_back(record);
  }

  // Holds paths for the tracks that are not data only, in record order, so its indexes are not
  // those of `disc.tracks`.
  std::vector<std::string> relative;
  for (TrackRecord& track : disc.tracks) {
    const TrackName& name = disc.names.Track(track.number);
    track.title = name.title;
    track.artist = name.artist;
    if (track.result == Result::Data) continue;
    NameFields fields;
    fields.albumArtist = disc.names.artist;
    fields.album = disc.names.album;
    fields.artist = name.artist;
    // A title of nothing but what names cannot hold ("..") names the file by its number.
    fields.title = SafeName(name.title).empty() ? NumberedTitle(track.number) : name.title;
    fields.number = track.number;
    // The disc's last track number, not how many tracks were asked for: tracks 3 and 5 of a disc
    // numbered 1 to 12 still give 12.
    fields.count = layout.LastNumber();
    fields.year = disc.names.year;
    fields.genre = disc.names.genre;
    fields.discId = disc.discId;
    fields.extension = disc.extension;
    relative.push_back(ExpandTemplate(plan.nameTemplate, fields));
  }
  // Has to come before the common folder and the paths are taken, so that both are built from the
  // final names.
  MakeDistinct(relative);
  disc.outputDir = plan.outputDir;
  const std::string common = CommonFolder(relative);
  disc.folder = common.empty() ? plan.outputDir : Below(plan.outputDir, common);
  // Steps through `relative` past the data tracks, just as it was filled: with track 2 a data
  // track, tracks 1 and 3 take items 0 and 1.
  size_t next = 0;
  for (TrackRecord& track : disc.tracks) {
    if (track.result == Result::Data) continue;
    const std::string& path = relative[next++];
    track.path = Below(plan.outputDir, path);
    // Cuts the shared folder and its slash: "a/b/c.mp3" with "a/b" in common leaves "c.mp3", which
    // is relative to `disc.folder`.
    track.relative = common.empty() ? path : path.substr(common.size() + 1);
  }
  // Room for the extension (".m3u", ".cue", ".log") within a name's 200 bytes.
  const std::string base = SafeName(disc.names.artist + " - " + disc.names.album, kLongestName - 4);
  disc.baseName = base.empty() ? "_" : base;
  // A track's file must not take the name of the playlist, the cue sheet or the log.
  for (const TrackRecord& track : disc.tracks)
    for (const std::string& own : {disc.PlaylistPath(), disc.CuePath(), disc.LogPath()})
      if (track.result != Result::Data && CaseFolded(track.path) == CaseFolded(own))
        throw UsageError("--name gives track " + std::to_string(track.number) + " the file " +
                         track.path + ", the name of the disc's own playlist, cue sheet or log");
}

// The images come first, then the options in table order. A value given by the user wins over one
// in `defaults`, and that wins over the table's fallback.
std::vector<std::string> SettingsOf(const Args& args, const std::string& format,
                                    const std::map<std::string, std::string>& defaults) {
  std::vector<std::string> lines;
  for (const std::string& image : args.List("--image")) lines.push_back("--image " + image);
  for (const OptionRow& row : Options()) {
    // Options that belong to every command are left out, as are those rip-disc does not take.
    if (!(row.commands & kRipDisc) || row.commands == kEveryCommand) continue;
    // A row without a format applies to all of them; one with a format is listed only when that is
    // the format in use.
    if (row.format && format != row.format) continue;
    const std::string name = row.name;
    if (row.kind == ValueKind::Flag) {
      lines.push_back(name + (args.Flag(name) ? " (given)" : " (not given)"));
      continue;
    }
    if (args.Has(name))
      lines.push_back(name + " " + args.Text(name));
    else if (auto found = defaults.find(name); found != defaults.end())
      lines.push_back(name + " " + found->second + " (default)");
    else if (row.fallback)
      lines.push_back(name + " " + row.fallback + " (default)");
    else
      lines.push_back(name + " (not given)");
  }
  return lines;
}

}  // namespace cli

}  // namespace corvane
