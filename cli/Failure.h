// The faults the tool reports, each in one wording for every command, with the exit status
// it ends in and, where the library has one, the library's number for it. main() prints
// "corvane COMMAND: TEXT (error N)" and exits with the status.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

namespace cli {

// Exit statuses: 0 for success and those below; a stop by a signal is 128 + its number.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class Fault {
  NoDrive,        // no drive at all
  NoSuchDrive,    // {0}: the drive asked for; {1}: the drives there are
  CannotSelect,   // {0}: the drive
  NoDisc,         // {0}: the drive
  NoSuchTrack,    // {0}: the track; {1}: the last track
  DataTrack,      // {0}: the track
  NoHiddenTrack,  // track 0 asked of a disc without one
  NoAudio,        // {0}: the drive; nothing of what was asked holds audio
  NoEntry,        // {0}: why, as the lookup tells it
  LookupFailed,   // {0}: why
  StartPastEnd,   // {0}: --start; {1}: the track; {2}: its length "MM:SS"; {3}: in seconds
  Exists,         // {0}: the file
  OfTheDisc,      // {0}: the file; {1}: the drive whose disc it is part of
  IsAnInput,      // {0}: the file to write; {1}: the input it is
  NotAFile,       // {0}: the name; {1}: what it is
  CannotCreate,   // {0}: the file; {1}: the system's reason
  CannotWrite,    // {0}: the file; {1}: the system's reason
  CannotFinish,   // {0}: the part file; {1}: the final name; {2}: the system's reason
  CannotFinishLost,  // the same, the part file gone
  Busy,           // {0}: a part file another run is writing
  ReadFailed,     // {0}: the track; {1}: the library's account
  RipFailed,      // {0}: the track; {1}: the library's account
  LibraryFailed,  // {0}: the library's account
};

class Failure : public std::runtime_error {
 public:
  Failure(std::string text, int exitStatus, int32_t number)
      : std::runtime_error(text), exitStatus(exitStatus), number(number) {}
  int exitStatus;
  int32_t number;  // the library's number for the fault; 0 for none
};

// The fault in its words. `number` replaces the fault's own library number when given.
[[noreturn]] void Fail(Fault fault, const std::vector<std::string>& parts = {}, int32_t number = 0);
// The same as a text, for a message that does not end the command.
std::string Describe(Fault fault, const std::vector<std::string>& parts = {});

}  // namespace cli

}  // namespace corvane
