#include "cli/DiscRecord.h"

#include "cli/Failure.h"
#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace cli {

const char* ResultWord(TrackRecord::Result result) {
  switch (result) {
    case TrackRecord::Result::Waiting:
      return "not ripped";
    case TrackRecord::Result::Ripped:
      return "ripped";
    case TrackRecord::Result::Failed:
      return "failed";
    case TrackRecord::Result::Stopped:
      return "stopped";
    case TrackRecord::Result::Data:
      break;
  }
  return "data track, skipped";
}

std::string NumberList(const std::vector<const TrackRecord*>& tracks) {
  std::string out;
  for (size_t i = 0; i < tracks.size(); ++i)
    out += (i == 0 ? "" : i + 1 == tracks.size() ? " and " : ", ") +
           std::to_string(tracks[i]->number);
  return out;
}

std::vector<const TrackRecord*> DiscRecord::With(TrackRecord::Result result) const {
  std::vector<const TrackRecord*> out;
  for (const TrackRecord& track : tracks)
    if (track.result == result) out.push_back(&track);
  return out;
}

double DiscRecord::AudioSeconds() const {
  double seconds = 0;
  for (const TrackRecord& track : tracks)
    if (track.result != TrackRecord::Result::Data) seconds += track.AudioSeconds();
  return seconds;
}

double DiscRecord::RippedSeconds() const {
  double seconds = 0;
  for (const TrackRecord* track : With(TrackRecord::Result::Ripped)) seconds += track->AudioSeconds();
  return seconds;
}

int32_t DiscRecord::Retries() const {
  int32_t retries = 0;
  for (const TrackRecord& track : tracks) retries += track.retries;
  return retries;
}

int DiscRecord::ReadErrors() const {
  int errors = 0;
  for (const TrackRecord* track : With(TrackRecord::Result::Failed))
    errors += track->errorNumber == corvane::ERR_READ_SECTOR;
  return errors;
}

int DiscRecord::ExitStatus() const {
  return With(TrackRecord::Result::Failed).empty() ? 0 : kExitFailure;
}

}  // namespace cli

}  // namespace corvane
