// File and device handles and the small helpers the drive backends and encoders share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cdrom/cTOC.h"
#include "platform/WaveFormat.h"
#include "platform/aspi/Aspi.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

// An open file or device; Handle -1 when not open.
struct FileHandleRec {
  int32_t Handle = -1;
  std::string Path;
};

// Opens Path with CreateFileA; Handle -1 when it cannot be opened.
FileHandleRec FileOpen(const std::string& Path, uint32_t DesiredAccess, uint32_t ShareMode,
                       uint32_t CreationDisposition);
void FileClose(FileHandleRec& Rec);
// Bytes written, -1 when the write failed, 0 when Rec is not open.
int32_t FileWrite(FileHandleRec& Rec, const void* Buffer, int32_t Count);
// The new position from the start; -1 when it cannot be moved (or lies beyond 2 GiB).
int32_t FileSeek(FileHandleRec& Rec, int32_t Distance, int32_t Method);

// Opens drive "X" (only the first character of the text counts) as "\\.\X:".
FileHandleRec DriveOpen(const std::string& Drive, uint32_t DesiredAccess);
// The drive's SCSI address; all zero when the drive cannot be opened.
SCSI_ADDRESS DriveGetAddress(const std::string& Drive);

OSVERSIONINFOA GetOSVersion();
WAVEFORMATEX MakePCMFormat(uint32_t SampleRate, uint16_t Channels, uint16_t BitsPerSample);

struct LargeInteger {
  uint32_t LowPart;
  uint32_t HighPart;
};
LargeInteger ToLargeInteger(double Value);

// Access masks the backends and encoders open with.
constexpr uint32_t ACCESS_READ_WRITE = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t ACCESS_READ = GENERIC_READ;
constexpr uint32_t SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// --- What the drive backends share ---------------------------------------------------------

// One drive found by the pass-through or I/O control backend.
struct DriveEntry {
  std::string Letter;
  FileHandleRec Device;
  std::string Vendor;
  std::string Product;
  std::string Revision;
};

// What a command sender answers: byte 0 is 1 when the command reached the drive and the
// drive answered GOOD, bytes 1 to 19 the start of the sense data.
using SCSIResult = std::array<uint8_t, 20>;

// Puts the CD drives of the letters B to Z, in letter order, each opened with `access`,
// into the entries from 0 on (names empty); answers how many. A drive that does not open
// is left out. The list grows as needed and keeps entries past the count.
int32_t ScanDriveLetters(std::vector<DriveEntry>& devices, uint32_t access);
// Closes the handles of the first `count` entries.
void CloseDriveLetters(std::vector<DriveEntry>& devices, int32_t count);

// Vendor, product and revision of a drive's INQUIRY data joined by single blanks.
template <class Device>
std::string DeviceNames(const Device& device) {
  return device.Vendor + " " + device.Product + " " + device.Revision;
}

// An INQUIRY name field: Latin-1 bytes as UTF-8, cut at the first NUL; padding blanks stay.
std::string InquiryText(const uint8_t* field, size_t length);

// The sense key of sense data in fixed or descriptor format.
uint8_t SenseKey(const uint8_t* sense);

// Bytes of a READ TOC reply: a 4-byte header and at most 100 descriptors of 8.
constexpr uint32_t TOC_REPLY_BYTES = 804;

// A backend's command sender: sends a command block to the selected drive, data coming in
// (`transfer` bytes into `buffer`); true when the drive answered GOOD.
using CommandSender =
    std::function<bool(const uint8_t* cdb, uint8_t length, void* buffer, uint32_t transfer)>;
// The cCDAccess operations that are MMC command blocks, for the backends that send them:
// READ TOC (0, or 4 when it fails or is no whole table; refTOC replaced on 0), READ CD of
// raw sectors (0, or 5), TEST UNIT READY, START STOP UNIT with LoEj (0, or 4; `loadEject`
// mmc::kEject or mmc::kLoad).
int32_t TOCByCommand(const CommandSender& send, cTOCRef& refTOC);
int32_t ReadCDByCommand(const CommandSender& send, int32_t LBA, int32_t sectors, void* ptr);
bool UnitReadyByCommand(const CommandSender& send);
int32_t StartStopByCommand(const CommandSender& send, uint8_t loadEject);

// Files the descriptors of a READ TOC reply (addresses as block addresses) of which
// `bytes` arrived into `toc`: entries 1 to the last track number, then the lead-out. False,
// leaving `toc` alone, when the reply is no whole table: no tracks, track numbers outside
// 1 to 99 or running backwards, or bytes that do not hold the descriptors of the first to
// the last track followed by the lead-out's.
bool FillTOC(const uint8_t* reply, uint32_t bytes, cTOC& toc);

// How an ASPI execute request is waited for: WAIT_OBJECT_0 once its event is set within
// `ms` milliseconds, else WAIT_TIMEOUT.
using AspiWait = std::function<uint32_t(HANDLE event, uint32_t ms)>;
// Hands a request block to the layer's SendASPI32Command.
using AspiSend = std::function<void(void* srb)>;

// Runs one execute request of the ASPI layer, filled in by the caller with the caller's own
// buffer, and answers the request as the layer left it (SRB_Status SS_COMP on success).
// The layer works on a buffer of its own, copied back into the caller's only when the
// command completed: a command it gives back late cannot write into the caller's memory.
// Completion is awaited with `wait` for at most `ms` milliseconds; a command still pending
// then is aborted and given `abortMs` more with `abortWait`, and answers SS_ABORTED, or
// SS_PENDING when the layer did not give it back even then (the request is kept alive for
// the layer, which may still complete it).
SRB_ExecSCSICmd ExecuteAspi(const SRB_ExecSCSICmd& request, uint32_t ms, uint32_t abortMs,
                            const AspiSend& send, const AspiWait& wait, const AspiWait& abortWait);

}  // namespace corvane
