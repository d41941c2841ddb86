/*
 * Maps a fault to its message, exit status and error number through one table. Describe fills in
 * the message alone, for callers that record a failure and carry on, while Fail throws it as a
 * Failure with the row's status.
 */
#include "cli/Failure.h"

#include <iterator>

#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace cli {

namespace {

struct FaultRow {
  Fault fault;
  const char* text;  // {0}, {1} ... stand for the parts
  int exit;
  // 0 when the fault has no error number of its own.
  int32_t number;
};

// Order matters only for the last row, which RowOf returns for a fault not listed here; its text
// is just the caller's first part, so LibraryFailed has to stay at the end.
const FaultRow kFaults[] = {
    {Fault::NoDrive, "no CD drive found", kExitFailure, ERR_SELECT_DEVICE},
    {Fault::NoSuchDrive, "there is no drive {0} (the drives: {1})", kExitFailure,
     ERR_SELECT_DEVICE},
    {Fault::CannotSelect, "cannot use drive {0}", kExitFailure, ERR_SELECT_DEVICE},
    {Fault::NoDisc, "cannot read the table of contents of the disc in drive {0} (no disc, or the "
     "drive is not ready)",
     kExitFailure, ERR_NO_TOC},
    {Fault::NoSuchTrack, "there is no track {0} on this disc (it has tracks 1 to {1})",
     kExitFailure, ERR_NO_SUCH_TRACK},
    {Fault::DataTrack, "track {0} is a data track; only audio tracks can be ripped", kExitFailure,
     ERR_OPEN_TRACK},
    {Fault::NoHiddenTrack,
     "this disc has no hidden track before track 1 (track 0 is the audio there, when there "
     "is some)",
     kExitFailure, ERR_OPEN_TRACK},
    {Fault::NoAudio, "the disc in drive {0} has no audio track among those asked for",
     kExitFailure, ERR_OPEN_TRACK},
    {Fault::NoEntry, "no entry: {0}", kExitFailure, 0},
    {Fault::LookupFailed, "the lookup failed: {0}", kExitFailure, 0},
    {Fault::StartPastEnd, "--start {0} is past the end of track {1}, which is {2} ({3} s) long",
     kExitUsage, 0},
    {Fault::Exists, "{0} exists; add --force to replace it", kExitUsage, 0},
    {Fault::OfTheDisc,
     "{0} is a file of the disc in drive {1}, which would be destroyed while it is read; "
     "--force does not replace it",
     kExitUsage, ERR_OUTPUT_IS_DISC},
    {Fault::IsAnInput,
     "{0} is one of the files the image is made from ({1}); --force does not replace it",
     kExitUsage, 0},
    {Fault::NotAFile, "{0} is {1}, not a file to write", kExitUsage, 0},
    {Fault::CannotCreate, "cannot create {0}: {1}", kExitFailure, 0},
    {Fault::CannotWrite, "cannot write {0}: {1}", kExitFailure, 0},
    {Fault::CannotFinish, "cannot rename {0} to {1}: {2}; the complete file is kept as {0}",
     kExitFailure, 0},
    {Fault::CannotFinishLost, "cannot rename {0} to {1}: {2}; {0} is gone", kExitFailure, 0},
    {Fault::Busy, "{0} is being written by another run", kExitFailure, 0},
    {Fault::ReadFailed, "cannot read track {0}: {1}", kExitFailure, 0},
    {Fault::RipFailed, "cannot rip track {0}: {1}", kExitFailure, 0},
    {Fault::LibraryFailed, "{0}", kExitFailure, 0},
};

const FaultRow& RowOf(Fault fault) {
  for (const FaultRow& row : kFaults)
    if (row.fault == fault) return row;
  // Index -1 from the end is the last row.
  return std::end(kFaults)[-1];
}

}  // namespace

std::string Describe(Fault fault, const std::vector<std::string>& parts) {
  // One pass, so that a part holding "{1}" (a file name may) stays as it is.
  const std::string form = RowOf(fault).text;
  std::string text;
  for (size_t at = 0; at < form.size(); ++at) {
    // At the last character this reads the string's terminating null, which is allowed. That, like
    // any character below '0', wraps to a huge number and fails the test against parts.size().
    // Only one digit is understood, so parts go from {0} to {9}.
    size_t part = size_t(form[at + 1] - '0');
    if (form[at] == '{' && at + 2 < form.size() && form[at + 2] == '}' && part < parts.size()) {
      // Inserted text is not scanned again: "cannot create {0}: {1}" with "a{1}.wav" and "denied"
      // gives "cannot create a{1}.wav: denied". A placeholder without a part is copied as it
      // stands.
      text += parts[part];
      // Together with the loop's own step this passes the three characters of "{0}".
      at += 2;
    } else {
      text += form[at];
    }
  }
  return text;
}

// Does not return. A nonzero `number` replaces the row's, so a caller can pass on a more exact
// error; 0 keeps the row's.
void Fail(Fault fault, const std::vector<std::string>& parts, int32_t number) {
  const FaultRow& row = RowOf(fault);
  throw Failure(Describe(fault, parts), row.exit, number ? number : row.number);
}

}  // namespace cli

}  // namespace corvane
