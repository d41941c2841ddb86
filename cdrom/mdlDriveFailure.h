// Why a drive failed a request, as far as its backend can tell from the drive's sense data or
// the platform's error code: in words for the user ("the drive's tray is open"), and in kind
// for the drive manager, which must not try again what another try cannot mend.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct DriveFailure {
  enum Kind : uint8_t {
    FAILURE_NONE,          // the request succeeded
    FAILURE_SECTOR,        // the disc could not be read there; another try may read it
    FAILURE_NOT_READY,     // the drive is not ready, or not yet
    FAILURE_NO_DISC,       // no disc in the drive, or its tray open
    FAILURE_DISC_CHANGED,  // a disc went in since the table of contents was read
    FAILURE_TIMED_OUT,     // the drive did not answer in time
    FAILURE_OTHER,         // anything else the drive or the platform refused
  };
  Kind kind = FAILURE_NONE;
  std::string text;  // empty for FAILURE_NONE

  // Whether the same request sent again at once may succeed: not for a drive that does not
  // answer, holds no disc, or holds another disc than the one being read.
  bool Retryable() const;
};

namespace mdlDriveFailure {

// The failure that fixed-format or descriptor-format sense data (at least 14 bytes) tell of.
DriveFailure OfSense(const uint8_t* sense);
// The failure a platform error code of a drive request (GetLastError) tells of; a request
// that timed out was given `timeoutSeconds` (0: unknown).
DriveFailure OfError(uint32_t error, uint32_t timeoutSeconds);
// The failure of a request not answered within `timeoutSeconds`.
DriveFailure TimedOut(uint32_t timeoutSeconds);

}  // namespace mdlDriveFailure

}  // namespace corvane
