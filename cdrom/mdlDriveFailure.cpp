/*
 * Translates what a failed drive request leaves behind, either sense bytes or a platform error
 * code, into a failure kind and a sentence for the user. OfSense and OfError each search a
 * constant table from the top and fall back to FAILURE_OTHER with the raw numbers in the text. The
 * kind is what Retryable later decides by; no state is kept between calls.
 */
#include "cdrom/mdlDriveFailure.h"

#include <cstdio>
#include <utility>

#include "platform/devices/DeviceIo.h"

namespace corvane {

bool DriveFailure::Retryable() const {
  // Repeating a read does not bring back a missing or exchanged disc, and after a timeout it could
  // wait through the whole limit again. Other kinds count as retryable, FAILURE_OTHER included.
  return kind != FAILURE_NO_DISC && kind != FAILURE_DISC_CHANGED && kind != FAILURE_TIMED_OUT;
}

namespace mdlDriveFailure {

namespace {

// Lies outside 0 to 255, so it cannot be mistaken for a sense byte; the row fields are int to hold
// it.
constexpr int kAny = -1;

// What a CHECK CONDITION tells, by sense key, additional sense code and qualifier; the first
// row that matches counts.
struct SenseRow {
  int key, asc, ascq;
  DriveFailure::Kind kind;
  const char* text;
};

// Narrow rows must stand above the wildcard rows of the same key. Sense 2/3A/02 stops at the open
// tray, 2/3A/01 goes on to the missing disc, and 2/04/07 falls through to plain not ready.
constexpr SenseRow kSenseRows[] = {
    {0x02, 0x3A, 0x02, DriveFailure::FAILURE_NO_DISC, "the drive's tray is open"},
    {0x02, 0x3A, kAny, DriveFailure::FAILURE_NO_DISC, "there is no disc in the drive"},
    {0x02, 0x04, 0x01, DriveFailure::FAILURE_NOT_READY, "the drive is becoming ready"},
    {0x02, kAny, kAny, DriveFailure::FAILURE_NOT_READY, "the drive is not ready"},
    {0x03, 0x11, kAny, DriveFailure::FAILURE_SECTOR,
     "the disc cannot be read there (unrecovered read error)"},
    {0x03, kAny, kAny, DriveFailure::FAILURE_SECTOR,
     "the disc cannot be read there (medium error)"},
    {0x04, kAny, kAny, DriveFailure::FAILURE_OTHER, "the drive failed (hardware error)"},
    {0x05, 0x21, kAny, DriveFailure::FAILURE_OTHER, "the drive has no such block"},
    {0x05, 0x64, kAny, DriveFailure::FAILURE_OTHER, "the drive cannot read that kind of track"},
    {0x05, kAny, kAny, DriveFailure::FAILURE_OTHER, "the drive refused the command"},
    {0x06, 0x28, kAny, DriveFailure::FAILURE_DISC_CHANGED, "the disc was changed"},
    {0x06, 0x29, kAny, DriveFailure::FAILURE_OTHER, "the drive was reset"},
    {0x0B, kAny, kAny, DriveFailure::FAILURE_OTHER, "the drive aborted the command"},
};

// What the platform's error code of a failed request tells.
struct ErrorRow {
  uint32_t error;
  DriveFailure::Kind kind;
  const char* text;
};

// ERROR_SEM_TIMEOUT has no row because OfError handles it before the search.
constexpr ErrorRow kErrorRows[] = {
    {ERROR_NOT_READY, DriveFailure::FAILURE_NOT_READY,
     "there is no disc in the drive, or it is not ready"},
    {ERROR_READ_FAULT, DriveFailure::FAILURE_SECTOR, "the disc cannot be read there"},
    {ERROR_IO_DEVICE, DriveFailure::FAILURE_SECTOR,
     "the drive could not carry out the request (input/output error)"},
    {ERROR_DEV_NOT_EXIST, DriveFailure::FAILURE_OTHER, "the drive is gone"},
    {ERROR_INVALID_HANDLE, DriveFailure::FAILURE_OTHER, "the drive is not open"},
    {ERROR_ACCESS_DENIED, DriveFailure::FAILURE_OTHER, "the drive may not be used so"},
    {ERROR_BUSY, DriveFailure::FAILURE_NOT_READY, "the drive is busy"},
};

uint8_t Key(const uint8_t* sense) {
  // The top bit is a validity flag and not part of the response code: 0xF0 and 0x70 are the same
  // format.
  uint8_t code = sense[0] & 0x7F;
  // Descriptor format (0x72, 0x73) keeps key, code and qualifier in bytes 1 to 3.
  return (code == 0x72 || code == 0x73 ? sense[1] : sense[2]) & 0x0F;
}

std::pair<uint8_t, uint8_t> Code(const uint8_t* sense) {
  uint8_t code = sense[0] & 0x7F;
  if (code == 0x72 || code == 0x73) return {sense[2], sense[3]};
  // Fixed format, also assumed for any other response code, so the caller must supply at least 14
  // readable bytes.
  return {sense[12], sense[13]};
}

}  // namespace

DriveFailure OfSense(const uint8_t* sense) {
  uint8_t key = Key(sense);
  auto [asc, ascq] = Code(sense);
  for (const SenseRow& row : kSenseRows)
    if (row.key == key && (row.asc == kAny || row.asc == asc) &&
        (row.ascq == kAny || row.ascq == ascq))
      return {row.kind, row.text};
  char text[64];
  // The key is masked to one hex digit, so the text has 44 characters and fits. Key 7 with code
  // 0x27 and qualifier 0 reads "sense 7/27/00".
  std::snprintf(text, sizeof text, "the drive failed the command (sense %X/%02X/%02X)",
                unsigned(key), unsigned(asc), unsigned(ascq));
  return {DriveFailure::FAILURE_OTHER, text};
}

DriveFailure TimedOut(uint32_t timeoutSeconds) {
  // Zero stands for a limit that is not known, so the sentence names no number.
  if (timeoutSeconds == 0)
    return {DriveFailure::FAILURE_TIMED_OUT, "the drive did not answer in time"};
  return {DriveFailure::FAILURE_TIMED_OUT, std::string("the drive did not answer within ")
                                               .append(std::to_string(timeoutSeconds))
                                               .append(" s")};
}

DriveFailure OfError(uint32_t error, uint32_t timeoutSeconds) {
  // Taken before the table because its text depends on the limit: 5 gives "within 5 s", which a
  // constant row could not hold.
  if (error == ERROR_SEM_TIMEOUT) return TimedOut(timeoutSeconds);
  for (const ErrorRow& row : kErrorRows)
    if (row.error == error) return {row.kind, row.text};
  return {
      DriveFailure::FAILURE_OTHER,
      std::string("the drive request failed (error ").append(std::to_string(error)).append(")")};
}

}  // namespace mdlDriveFailure

}  // namespace corvane
