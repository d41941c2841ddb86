/*
 * Answers device control requests on an open virtual drive by turning them into the command blocks
 * the drive runs. Control finds the request in a table, checks the handle's access and the buffer
 * sizes, and only then calls the handler, so handlers rely on those checks. PassThrough hands the
 * caller's own block to the drive and returns status and sense as data. The other handlers that
 * need the drive build a block themselves and go through Run, which repeats once after a unit
 * attention and turns sense data into an error code.
 */
#include "platform/devices/VirtualDriveHandle.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

namespace platform {
namespace {

// The access a control code asks of its handle (bits 14 and 15 of the code).
constexpr uint32_t kFileReadAccess = 1;
constexpr uint32_t kFileWriteAccess = 2;

// How the platform reports a drive's CHECK CONDITION to a CD-ROM request.
struct SenseError {
  uint8_t key;
  int asc;  // -1: any
  uint32_t error;
};
// The first matching row wins, so a row naming an additional sense code must stand before the
// catch-all row of its key. Swapped, a block out of range would be reported as
// ERROR_INVALID_FUNCTION.
constexpr SenseError kSenseErrors[] = {
    {mmc::kSenseKeyNotReady, -1, ERROR_NOT_READY},
    {mmc::kSenseKeyMediumError, -1, ERROR_READ_FAULT},
    {mmc::kSenseKeyHardwareError, -1, ERROR_IO_DEVICE},
    {mmc::kSenseKeyIllegalRequest, mmc::kAscBlockOutOfRange, ERROR_INVALID_PARAMETER},
    {mmc::kSenseKeyIllegalRequest, -1, ERROR_INVALID_FUNCTION},
    {mmc::kSenseKeyUnitAttention, -1, ERROR_NOT_READY},
};

uint32_t ErrorFor(mmc::SenseCode sense) {
  for (const SenseError& row : kSenseErrors)
    if (row.key == sense.key && (row.asc < 0 || row.asc == sense.asc)) return row.error;
  return ERROR_GEN_FAILURE;
}

// RAW_READ_INFO track modes and the READ CD expected sector type each reads.
struct RawMode {
  TRACK_MODE_TYPE mode;
  uint8_t sectorType;
};
constexpr RawMode kRawModes[] = {{CDDA, mmc::kSectorTypeCdda}, {YellowMode2, 3}, {XAForm2, 5}};

// Widening each byte before its shift keeps a first byte of 0x80 or more out of an int's sign bit.
// The bytes 00 00 08 00 give 2048.
uint32_t GetBig32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

// The sizes are minimums, input then output. RawRead has an output minimum of 0 because its need
// depends on the sector count, which it checks itself.
const VirtualDriveHandle::Request VirtualDriveHandle::kRequests[] = {
    {IOCTL_SCSI_PASS_THROUGH_DIRECT, sizeof(SCSI_PASS_THROUGH_DIRECT),
     sizeof(SCSI_PASS_THROUGH_DIRECT), &VirtualDriveHandle::PassThrough},
    {IOCTL_SCSI_GET_ADDRESS, 0, sizeof(SCSI_ADDRESS), &VirtualDriveHandle::GetAddress},
    {IOCTL_CDROM_READ_TOC, 0, sizeof(CDROM_TOC), &VirtualDriveHandle::ReadToc},
    {IOCTL_CDROM_RAW_READ, sizeof(RAW_READ_INFO), 0, &VirtualDriveHandle::RawRead},
    {IOCTL_DISK_GET_DRIVE_GEOMETRY, 0, sizeof(DISK_GEOMETRY), &VirtualDriveHandle::GetGeometry},
    {IOCTL_DISK_EJECT_MEDIA, 0, 0, &VirtualDriveHandle::Eject},
    {IOCTL_DISK_LOAD_MEDIA, 0, 0, &VirtualDriveHandle::Load},
};

VirtualDriveHandle::VirtualDriveHandle(std::shared_ptr<VirtualDrive> drive, uint32_t access)
    : drive_(std::move(drive)), access_(access) {}

bool VirtualDriveHandle::Control(uint32_t code, void* in, uint32_t inSize, void* out,
                                 uint32_t outSize, uint32_t* returned, uint32_t* error) {
  *returned = 0;
  const Request* request = nullptr;
  for (const Request& r : kRequests)
    if (r.code == code) request = &r;
  if (!request) {
    *error = ERROR_INVALID_FUNCTION;
    return false;
  }
  // IOCTL_CDROM_READ_TOC (0x24000) gives 1, so it needs GENERIC_READ; the direct pass-through
  // (0x4D014) gives 3 and needs both rights. A code giving 0 works on any handle.
  uint32_t needs = (code >> 14) & 3;
  if (((needs & kFileReadAccess) && !(access_ & GENERIC_READ)) ||
      ((needs & kFileWriteAccess) && !(access_ & GENERIC_WRITE))) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  // A null pointer with a non-zero size is refused even where the minimum is 0.
  if (inSize < request->inMin || (inSize && !in)) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (outSize < request->outMin || (outSize && !out)) {
    *error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  return (this->*request->run)(Buffers{in, inSize, out, outSize}, returned, error);
}

// A CHECK CONDITION still returns true here: the caller finds it in ScsiStatus and the sense area.
// False means a malformed record or a command that was not carried out, and the output buffer is
// then left untouched.
bool VirtualDriveHandle::PassThrough(const Buffers& b, uint32_t* returned, uint32_t* error) {
  SCSI_PASS_THROUGH_DIRECT record;
  std::memcpy(&record, b.in, sizeof record);
  // Summed in 64 bits because the offset is the caller's: 0xFFFFFFF0 plus 32 would wrap to 16 and
  // seem to fit.
  uint64_t senseEnd = uint64_t(record.SenseInfoOffset) + record.SenseInfoLength;
  bool senseFits = record.SenseInfoLength == 0 ||
                   (record.SenseInfoOffset >= sizeof record && senseEnd <= b.outSize);
  // The bound on DataIn also keeps it a valid index into kDirections, whose order follows the
  // SCSI_IOCTL_DATA values 0, 1 and 2.
  if (record.Length != sizeof record || record.CdbLength == 0 || record.CdbLength > 16 ||
      record.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED ||
      (record.DataTransferLength && !record.DataBuffer) || !senseFits) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  static constexpr VirtualDrive::Direction kDirections[] = {VirtualDrive::Direction::Out,
                                                            VirtualDrive::Direction::In,
                                                            VirtualDrive::Direction::Unspecified};
  // The kernel gives a command up after the record's time-out, as a host adapter does.
  VirtualDrive::Answer answer =
      drive_->Execute(record.Cdb, record.CdbLength, kDirections[record.DataIn],
                      static_cast<uint8_t*>(record.DataBuffer), record.DataTransferLength,
                      std::chrono::seconds(record.TimeOutValue));
  if (answer.refused) {
    *error = answer.refused;
    return false;
  }
  record.ScsiStatus = answer.status;
  record.DataTransferLength = answer.transferred;
  // The whole sense area is written, zeros past the sense data, so that the sense bytes
  // of an earlier command never pass for this one's.
  uint8_t sense[UINT8_MAX] = {};
  // SenseInfoLength is one byte, so the array covers any length asked for. A caller asking for 32
  // bytes gets 18 of sense data and 14 zeros; one asking for 8 gets the first 8.
  VirtualDrive::FixedSense(answer, sense);
  uint8_t* out = static_cast<uint8_t*>(b.out);
  std::memcpy(out, &record, sizeof record);
  std::memcpy(out + record.SenseInfoOffset, sense, record.SenseInfoLength);
  *returned = record.SenseInfoLength ? record.SenseInfoOffset + record.SenseInfoLength
                                     : uint32_t(sizeof record);
  return true;
}

bool VirtualDriveHandle::GetAddress(const Buffers& b, uint32_t* returned, uint32_t*) {
  SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), 0, 0, drive_->TargetId(), 0};
  std::memcpy(b.out, &address, sizeof address);
  *returned = sizeof address;
  return true;
}

// `transferred` may be null. It is set even when the command ends in an error status, but not when
// the drive refused to run it.
bool VirtualDriveHandle::Run(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t capacity,
                             uint32_t* transferred, uint32_t* error) {
  VirtualDrive::Answer answer;
  // A medium change is news to the class driver, not to the caller: it asks again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    answer = drive_->Execute(cdb, cdbLength, VirtualDrive::Direction::In,
                             static_cast<uint8_t*>(data), capacity);
    // A second unit attention in a row ends the loop and reaches the caller as ERROR_NOT_READY.
    if (answer.refused || answer.status == mmc::kStatusGood ||
        answer.sense.key != mmc::kSenseKeyUnitAttention)
      break;
  }
  if (answer.refused) {
    *error = answer.refused;
    return false;
  }
  if (transferred) *transferred = answer.transferred;
  if (answer.status != mmc::kStatusGood) {
    *error = ErrorFor(answer.sense);
    return false;
  }
  return true;
}

bool VirtualDriveHandle::ReadToc(const Buffers& b, uint32_t* returned, uint32_t* error) {
  const uint32_t size = sizeof(CDROM_TOC);
  const auto cdb = mmc::ReadTocBlock(true, mmc::kTocFormatToc, 0, size);
  // A disc with few tracks fills only the front of the structure; the rest reads as zeros, while
  // `returned` counts just the bytes sent.
  std::memset(b.out, 0, size);
  return Run(cdb.data(), cdb.size(), b.out, size, returned, error);
}

bool VirtualDriveHandle::RawRead(const Buffers& b, uint32_t* returned, uint32_t* error) {
  RAW_READ_INFO info;
  std::memcpy(&info, b.in, sizeof info);
  const RawMode* mode = nullptr;
  for (const RawMode& m : kRawModes)
    if (m.mode == info.TrackMode) mode = &m;
  // The offset counts user data bytes even though whole raw sectors are returned: with 2048 to a
  // block, 307200 means block 150. An offset inside a block rounds down.
  int64_t lba = info.DiskOffset / mmc::kUserDataBytes;
  // The offset's own sign is tested because division truncates toward zero, which would turn -1
  // into block 0. READ CD has 24 bits for the sector count.
  if (!mode || info.DiskOffset < 0 || lba > INT32_MAX || info.SectorCount > 0xFFFFFF) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // In 32 bits, 1826092 sectors of 2352 bytes would wrap to 1088 and pass for a small buffer.
  if (uint64_t(info.SectorCount) * kCdSectorBytes > b.outSize) {
    *error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  const auto cdb = mmc::ReadCdBlock(uint32_t(lba), info.SectorCount, mmc::kReadCdWholeSector,
                                    mmc::kReadCdNoSubChannel, mode->sectorType);
  return Run(cdb.data(), cdb.size(), b.out, b.outSize, returned, error);
}

bool VirtualDriveHandle::GetGeometry(const Buffers& b, uint32_t* returned, uint32_t* error) {
  const uint8_t cdb[10] = {mmc::kReadCapacity};
  uint8_t capacity[8];
  if (!Run(cdb, sizeof cdb, capacity, sizeof capacity, nullptr, error)) return false;
  // The class driver's fixed shape for optical media: 64 tracks of 32 sectors a cylinder.
  DISK_GEOMETRY geometry{};
  geometry.MediaType = RemovableMedia;
  geometry.TracksPerCylinder = 64;
  geometry.SectorsPerTrack = 32;
  geometry.BytesPerSector = GetBig32(capacity + 4);
  // The drive reports the last block's address, hence the 1, added in 64 bits so it cannot wrap. A
  // partial cylinder is dropped: last block 299999 gives 300000 / 2048 = 146.
  geometry.Cylinders = (int64_t(GetBig32(capacity)) + 1) / (64 * 32);
  std::memcpy(b.out, &geometry, sizeof geometry);
  *returned = sizeof geometry;
  return true;
}

// No data moves, so `returned` keeps the zero Control stored; Load works the same way.
bool VirtualDriveHandle::Eject(const Buffers&, uint32_t*, uint32_t* error) {
  const auto cdb = mmc::StartStopBlock(mmc::kEject);
  return Run(cdb.data(), cdb.size(), nullptr, 0, nullptr, error);
}

bool VirtualDriveHandle::Load(const Buffers&, uint32_t*, uint32_t* error) {
  const auto cdb = mmc::StartStopBlock(mmc::kLoad);
  return Run(cdb.data(), cdb.size(), nullptr, 0, nullptr, error);
}

}  // namespace platform

}  // namespace corvane
