// The files a whole-disc rip writes beside its tracks: an M3U playlist, a cue sheet of the
// ripped files, and the rip log, each as a text made from the disc's record.
#pragma once

#include <string>

#include "cli/DiscRecord.h"

namespace corvane {

namespace cli {

// #EXTM3U, then for each ripped track #EXTINF with its whole seconds and "Artist - Title",
// and its file relative to the playlist. UTF-8.
std::string PlaylistText(const DiscRecord& disc);

// A cue sheet of the ripped files, one FILE each, so that they play (or burn) as the disc
// did: the disc's CATALOG, each track's TITLE, PERFORMER and ISRC, its INDEX 01 at the start
// of its file, and its pregap as the INDEX 00 in the file before where that file holds it
// (a track as ripped ends at the next one's INDEX 01), else as PREGAP. Tracks are numbered
// one after the other from the first one ripped. UTF-8.
std::string CueSheetText(const DiscRecord& disc);

// The plain-text account of the rip: the tool, the drive, the disc, where the names came
// from, the read offset, test and copy and the AccurateRip lookup, every setting, and per
// track its file, length, result, read retries, error, checksums and AccurateRip result;
// last a line with the SHA-256 of everything above it (cli/LogSeal.h).
std::string LogText(const DiscRecord& disc);

}  // namespace cli

}  // namespace corvane
