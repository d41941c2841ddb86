// What a whole-disc rip will make, decided before anything is read: the tracks asked for
// (data tracks among them, to be skipped), each audio track's file by the name template,
// the folder of the playlist, cue sheet and log, and the settings the log lists.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/DiscRecord.h"

namespace corvane {

namespace cli {

struct DiscPlan {
  std::vector<int> tracks;   // asked for; empty: every track
  bool hiddenTrack = false;  // --htoa
  std::string outputDir;
  std::string nameTemplate;
};

// UsageError for a track of `plan` the disc does not have.
void CheckTracks(const DiscLayout& layout, const DiscPlan& plan);

// Fills the record's tracks, their files, and the folder and name of the files beside them,
// from its layout and names. UsageError for a track the disc does not have.
void Plan(DiscRecord& disc, const DiscPlan& plan);

// Every option of rip-disc for `format` as the rip runs with it, one "--name value" line
// each (defaults marked), for the log. `defaults` gives the values of options whose default
// is found when the tool runs ("--jobs": the cores).
std::vector<std::string> SettingsOf(const Args& args, const std::string& format,
                                    const std::map<std::string, std::string>& defaults = {});

}  // namespace cli

}  // namespace corvane
