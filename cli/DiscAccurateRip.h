// The disc's AccurateRip lookup: started before the tracks are read, it runs on the thread's
// main context while they are, and each ripped track's checksums are then judged by what it
// found, against version 1 and version 2 alike. The database being out of reach fails no
// rip: the tracks are then not checked, and the record says why.
#pragma once

#include <string>

#include "cli/DiscRecord.h"
#include "corvane/MainLoop.h"
#include "corvane/cAccurateRip.h"

namespace corvane {

namespace cli {

class DiscAccurateRip : public corvane::cAccurateRipEvents {
 public:
  // What the lookup finds goes into `lookup`, which must outlive the object.
  explicit DiscAccurateRip(AccurateRipLookup& lookup);

  // Asks the database at `baseUrl` for `disc`'s file, waiting `timeout` seconds at most at
  // each step; returns at once.
  void Start(const corvane::AccurateRipDiscID& disc, const std::string& baseUrl, long timeout);
  // Not asked, for `why` ("--no-lookup").
  void Skip(const std::string& why);
  // The lookup ended (or never began).
  bool Over() const { return !running_; }
  // Serves the thread's main context until the lookup ended.
  void Wait();
  // What the database says of a track as ripped.
  AccurateRipMark Judge(const TrackRecord& track) const;

  void LookupDone() override;
  void LookupError(int32_t number, const std::string& text) override;

 private:
  AccurateRipLookup& lookup_;
  corvane::cAccurateRip database_;
  corvane::MainLoop loop_;
  bool running_ = false;
};

}  // namespace cli

}  // namespace corvane
