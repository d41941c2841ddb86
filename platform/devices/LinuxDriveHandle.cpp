#include "platform/devices/LinuxDriveHandle.h"

#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/PosixIo.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/ErrnoMap.h"
#include "platform/devices/LinuxSyscalls.h"

namespace corvane {

namespace platform {
namespace {

// One control request as it arrived.
struct Call {
  int fd;
  void* in;
  uint32_t inSize;
  void* out;
  uint32_t outSize;
  uint32_t* returned;
  uint32_t* error;

  bool Fail(uint32_t code) {
    *error = code;
    return false;
  }
  bool FailErrno() { return Fail(ErrorFromErrno(errno)); }
  bool Done(uint32_t bytes) {
    *returned = bytes;
    return true;
  }
  uint8_t* Out() const { return static_cast<uint8_t*>(out); }
};

int Ioctl(int fd, unsigned long request, void* arg) {
  return RetryInterrupted([&] { return Syscalls().ioctl(fd, request, arg); });
}

// --- SCSI pass-through -------------------------------------------------------------------

// The transfer direction of SG_IO for each DataIn value: out, in, and unspecified, where the
// buffer goes to the drive and whatever the drive sends back lands in it.
constexpr int kDirection[] = {SG_DXFER_TO_DEV, SG_DXFER_FROM_DEV, SG_DXFER_TO_FROM_DEV};

struct StatusRow {
  uint16_t status;
  uint32_t code;
};

// Host adapter results of a command that did not reach the drive or did not come back.
// Any other nonzero one is an I/O device error.
constexpr StatusRow kHostFailures[] = {
    {0x01, ERROR_NOT_READY},      // no connection: the device is gone
    {0x02, ERROR_BUSY},           // bus busy
    {0x03, ERROR_SEM_TIMEOUT},    // timed out
    {0x04, ERROR_DEV_NOT_EXIST},  // no such target
};
// Driver results in the low nibble; "ok" and "sense data returned" mean the drive answered.
constexpr uint16_t kDriverOk = 0x00;
constexpr uint16_t kDriverSense = 0x08;
constexpr StatusRow kDriverFailures[] = {
    {0x06, ERROR_SEM_TIMEOUT},  // timed out
};

// 0 when the command reached the drive and its answer came back, whatever the drive said.
uint32_t TransportError(const sg_io_hdr_t& io) {
  if (io.host_status) {
    for (const StatusRow& row : kHostFailures)
      if (row.status == io.host_status) return row.code;
    return ERROR_IO_DEVICE;
  }
  uint16_t driver = io.driver_status & 0x0F;
  if (driver == kDriverOk || driver == kDriverSense) return 0;
  for (const StatusRow& row : kDriverFailures)
    if (row.status == driver) return row.code;
  return ERROR_IO_DEVICE;
}

bool PassThrough(Call& c) {
  SCSI_PASS_THROUGH_DIRECT spt;
  if (c.inSize < sizeof spt || c.outSize < sizeof spt) return c.Fail(ERROR_INVALID_PARAMETER);
  std::memcpy(&spt, c.in, sizeof spt);
  if (spt.Length != sizeof spt || spt.CdbLength == 0 || spt.CdbLength > sizeof spt.Cdb ||
      spt.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED || (spt.DataTransferLength && !spt.DataBuffer))
    return c.Fail(ERROR_INVALID_PARAMETER);
  // The sense area lies after the record, inside the output that receives it.
  if (spt.SenseInfoLength && (spt.SenseInfoOffset < sizeof spt ||
                              uint64_t(spt.SenseInfoOffset) + spt.SenseInfoLength > c.outSize))
    return c.Fail(ERROR_INVALID_PARAMETER);

  uint8_t sense[UINT8_MAX] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = spt.DataTransferLength ? kDirection[spt.DataIn] : SG_DXFER_NONE;
  io.cmd_len = spt.CdbLength;
  io.mx_sb_len = spt.SenseInfoLength;
  io.dxfer_len = spt.DataTransferLength;
  io.dxferp = spt.DataTransferLength ? spt.DataBuffer : nullptr;
  io.cmdp = spt.Cdb;
  io.sbp = sense;
  io.timeout = unsigned(std::min<uint64_t>(uint64_t(spt.TimeOutValue) * 1000, UINT_MAX));
  if (Ioctl(c.fd, SG_IO, &io) < 0) return c.FailErrno();

  // Older drivers fill only the shifted status.
  spt.ScsiStatus = io.status ? io.status : uint8_t(io.masked_status << 1);
  uint32_t resid = uint32_t(std::clamp<int64_t>(io.resid, 0, spt.DataTransferLength));
  spt.DataTransferLength -= resid;
  std::memcpy(c.out, &spt, sizeof spt);
  // The whole area is written, zeros past what the drive sent, so that sense bytes of an
  // earlier command never pass for this one's.
  std::memcpy(c.Out() + spt.SenseInfoOffset, sense, spt.SenseInfoLength);
  *c.returned = spt.SenseInfoLength ? spt.SenseInfoOffset + spt.SenseInfoLength : sizeof spt;
  if (uint32_t error = TransportError(io)) return c.Fail(error);
  return true;
}

// --- SCSI address ------------------------------------------------------------------------

bool GetAddress(Call& c) {
  if (c.outSize < sizeof(SCSI_ADDRESS)) return c.Fail(ERROR_INSUFFICIENT_BUFFER);
  // The kernel packs target, lun, channel and host number one byte each, low byte first.
  struct {
    uint32_t packed;
    uint32_t hostUniqueId;
  } idlun{};
  if (Ioctl(c.fd, SCSI_IOCTL_GET_IDLUN, &idlun) < 0) return c.FailErrno();
  SCSI_ADDRESS address{};
  address.Length = sizeof address;
  // Port 0 is the disc images' adapter, so SCSI host N is port N + 1, as the ASPI layer
  // numbers its host adapters.
  address.PortNumber = uint8_t((idlun.packed >> 24) + 1);
  address.PathId = uint8_t(idlun.packed >> 16);
  address.TargetId = uint8_t(idlun.packed);
  address.Lun = uint8_t(idlun.packed >> 8);
  std::memcpy(c.out, &address, sizeof address);
  return c.Done(sizeof address);
}

// --- CD-ROM requests ---------------------------------------------------------------------

bool ReadToc(Call& c) {
  cdrom_tochdr header{};
  if (Ioctl(c.fd, CDROMREADTOCHDR, &header) < 0) return c.FailErrno();
  // Track numbers run from 1 to 99: anything else would not fit the record, or is no TOC.
  if (header.cdth_trk0 < 1 || header.cdth_trk0 > header.cdth_trk1 || header.cdth_trk1 > 99)
    return c.Fail(ERROR_IO_DEVICE);
  uint32_t records = header.cdth_trk1 - header.cdth_trk0 + 2;  // the tracks and the lead-out
  uint32_t size = 4 + records * sizeof(TRACK_DATA);
  if (c.outSize < size) return c.Fail(ERROR_INSUFFICIENT_BUFFER);

  CDROM_TOC toc{};
  toc.Length[0] = uint8_t((size - 2) >> 8);
  toc.Length[1] = uint8_t(size - 2);
  toc.FirstTrack = header.cdth_trk0;
  toc.LastTrack = header.cdth_trk1;
  for (uint32_t i = 0; i < records; ++i) {
    cdrom_tocentry entry{};
    entry.cdte_track = i + 1 < records ? uint8_t(header.cdth_trk0 + i) : CDROM_LEADOUT;
    entry.cdte_format = CDROM_MSF;
    if (Ioctl(c.fd, CDROMREADTOCENTRY, &entry) < 0) return c.FailErrno();
    TRACK_DATA& track = toc.TrackData[i];
    track.ControlAdr = uint8_t((entry.cdte_ctrl & 0x0F) | (entry.cdte_adr << 4));
    track.TrackNumber = entry.cdte_track;
    track.Address[1] = entry.cdte_addr.msf.minute;
    track.Address[2] = entry.cdte_addr.msf.second;
    track.Address[3] = entry.cdte_addr.msf.frame;
  }
  std::memcpy(c.out, &toc, size);
  return c.Done(size);
}

constexpr uint32_t kRawSectorBytes = kCdSectorBytes;
constexpr uint32_t kCookedSectorBytes = mmc::kUserDataBytes;
static_assert(kRawSectorBytes == CD_FRAMESIZE_RAW && kCookedSectorBytes == CD_FRAMESIZE);
// The kernel reads at most one second of audio per request.
constexpr uint32_t kFramesPerRead = CD_FRAMES;

bool RawRead(Call& c) {
  RAW_READ_INFO info;
  if (c.inSize < sizeof info) return c.Fail(ERROR_INVALID_PARAMETER);
  std::memcpy(&info, c.in, sizeof info);
  // The kernel reads audio sectors only.
  if (info.TrackMode != CDDA || info.DiskOffset < 0 || info.DiskOffset % kCookedSectorBytes)
    return c.Fail(ERROR_INVALID_PARAMETER);
  int64_t lba = info.DiskOffset / kCookedSectorBytes;
  if (lba + info.SectorCount > INT_MAX) return c.Fail(ERROR_INVALID_PARAMETER);
  if (uint64_t(info.SectorCount) * kRawSectorBytes > c.outSize)
    return c.Fail(ERROR_INSUFFICIENT_BUFFER);

  uint32_t done = 0;
  while (done < info.SectorCount) {
    cdrom_read_audio request{};
    request.addr.lba = int(lba + done);
    request.addr_format = CDROM_LBA;
    request.nframes = int(std::min(info.SectorCount - done, kFramesPerRead));
    request.buf = c.Out() + uint64_t(done) * kRawSectorBytes;
    if (Ioctl(c.fd, CDROMREADAUDIO, &request) < 0) {
      // What arrived before the failure stays counted.
      *c.returned = done * kRawSectorBytes;
      return c.FailErrno();
    }
    done += uint32_t(request.nframes);
  }
  return c.Done(done * kRawSectorBytes);
}

// What the disk class reports for a CD: 64 tracks of 32 sectors to a cylinder.
constexpr uint32_t kTracksPerCylinder = 64;
constexpr uint32_t kSectorsPerTrack = 32;

// Succeeds only with a readable disc in the drive, which makes it the disc-present test.
bool GetGeometry(Call& c) {
  if (c.outSize < sizeof(DISK_GEOMETRY)) return c.Fail(ERROR_INSUFFICIENT_BUFFER);
  int status = Ioctl(c.fd, CDROM_DRIVE_STATUS, reinterpret_cast<void*>(uintptr_t(CDSL_CURRENT)));
  if (status < 0) return c.FailErrno();
  if (status != CDS_DISC_OK) return c.Fail(ERROR_NOT_READY);
  // The kernel's drive status asks the drive for its medium event: a disc in a drive that
  // is not ready to read it (other than becoming ready) still counts as CDS_DISC_OK. Only a
  // table of contents read shows that the disc can be read.
  cdrom_tochdr header{};
  if (Ioctl(c.fd, CDROMREADTOCHDR, &header) < 0) return c.FailErrno();
  // A disc whose capacity the drive cannot tell (audio discs often) keeps 0 cylinders.
  uint64_t bytes = 0;
  if (Ioctl(c.fd, BLKGETSIZE64, &bytes) < 0) bytes = 0;
  DISK_GEOMETRY geometry{};
  geometry.Cylinders =
      int64_t(bytes / (uint64_t(kCookedSectorBytes) * kTracksPerCylinder * kSectorsPerTrack));
  geometry.MediaType = RemovableMedia;
  geometry.TracksPerCylinder = kTracksPerCylinder;
  geometry.SectorsPerTrack = kSectorsPerTrack;
  geometry.BytesPerSector = kCookedSectorBytes;
  std::memcpy(c.out, &geometry, sizeof geometry);
  return c.Done(sizeof geometry);
}

bool Simple(Call& c, unsigned long request) {
  if (Ioctl(c.fd, request, nullptr) < 0) return c.FailErrno();
  return c.Done(0);
}

struct Request {
  uint32_t code;
  bool (*run)(Call&);
};

constexpr Request kRequests[] = {
    {IOCTL_SCSI_PASS_THROUGH_DIRECT, PassThrough},
    {IOCTL_SCSI_GET_ADDRESS, GetAddress},
    {IOCTL_CDROM_READ_TOC, ReadToc},
    {IOCTL_CDROM_RAW_READ, RawRead},
    {IOCTL_DISK_GET_DRIVE_GEOMETRY, GetGeometry},
    {IOCTL_DISK_EJECT_MEDIA, [](Call& c) { return Simple(c, CDROMEJECT); }},
    {IOCTL_DISK_LOAD_MEDIA, [](Call& c) { return Simple(c, CDROMCLOSETRAY); }},
};

}  // namespace

LinuxDriveHandle::LinuxDriveHandle(int fd) : fd_(fd) {}

LinuxDriveHandle::~LinuxDriveHandle() {
  Syscalls().close(fd_);
}

bool LinuxDriveHandle::Control(uint32_t code, void* in, uint32_t inSize, void* out,
                               uint32_t outSize, uint32_t* returned, uint32_t* error) {
  *returned = 0;
  Call call{fd_, in, inSize, out, outSize, returned, error};
  if ((!in && inSize) || (!out && outSize)) return call.Fail(ERROR_INVALID_PARAMETER);
  for (const Request& request : kRequests)
    if (request.code == code) return request.run(call);
  return call.Fail(ERROR_INVALID_FUNCTION);
}

}  // namespace platform

}  // namespace corvane
