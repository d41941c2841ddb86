// A machine's optical drive as the device layer reads it, over a kernel whose every answer
// comes from the input: what SG_IO hands back (status bytes, residue, sense data, reply
// bytes), the table of contents entries, raw audio, the drive status, the device size and
// the SCSI address. The kernel keeps its own promises (nothing past the buffers it was
// given); everything else it says may be anything. The requests are those the backends
// send, in an order the input picks, and what comes back must stay inside the caller's
// buffers and the counts it reports.
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/LinuxSyscalls.h"
#include "support/Check.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"

namespace corvane {

namespace fuzz {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kFd = 42;
constexpr uint8_t kCanary = 0xEE;

FuzzInput* input = nullptr;

// Errors a drive's ioctl can end in.
constexpr int kErrnos[] = {EIO, ENOMEDIUM, EBUSY, EINVAL, ENOMEM, ETIMEDOUT, EINTR, ENXIO};

int Failed() {
  errno = kErrnos[input->Choice(std::size(kErrnos))];
  return -1;
}

void Fill(void* into, size_t room) {
  Bytes bytes = input->Sized();
  if (into && room && !bytes.empty()) std::memcpy(into, bytes.data(), std::min(room, bytes.size()));
}

int SgIo(sg_io_hdr_t& io) {
  io.status = input->Byte();
  io.masked_status = input->Byte();
  io.host_status = input->Flag() ? 0 : input->Byte();
  io.driver_status = input->Flag() ? 0 : input->Byte();
  io.resid = int(input->Big32());
  if (io.sbp) {
    io.sb_len_wr = std::min<uint8_t>(input->Byte(), io.mx_sb_len);
    Fill(io.sbp, io.sb_len_wr);
  }
  if (io.dxfer_direction == SG_DXFER_FROM_DEV || io.dxfer_direction == SG_DXFER_TO_FROM_DEV)
    Fill(io.dxferp, io.dxfer_len);
  return 0;
}

int Kernel(unsigned long request, void* arg) {
  if (!input || input->Empty() || input->Choice(8) == 0) return Failed();
  switch (request) {
    case SG_IO:
      return SgIo(*static_cast<sg_io_hdr_t*>(arg));
    case CDROMREADTOCHDR: {
      auto& h = *static_cast<cdrom_tochdr*>(arg);
      h.cdth_trk0 = input->Byte();
      h.cdth_trk1 = input->Byte();
      return 0;
    }
    case CDROMREADTOCENTRY: {
      auto& e = *static_cast<cdrom_tocentry*>(arg);
      uint8_t flags = input->Byte();
      e.cdte_adr = flags & 0x0F;
      e.cdte_ctrl = flags >> 4;
      e.cdte_datamode = input->Byte();
      if (e.cdte_format == CDROM_MSF) {
        e.cdte_addr.msf.minute = input->Byte();
        e.cdte_addr.msf.second = input->Byte();
        e.cdte_addr.msf.frame = input->Byte();
      } else {
        e.cdte_addr.lba = int(input->Big32());
      }
      return 0;
    }
    case CDROMREADAUDIO: {
      auto& r = *static_cast<cdrom_read_audio*>(arg);
      if (r.nframes < 0 || r.nframes > CD_FRAMES) std::abort();  // the kernel would refuse
      Fill(r.buf, size_t(r.nframes) * kCdSectorBytes);
      return 0;
    }
    case CDROM_DRIVE_STATUS:
      return input->Choice(6);
    case BLKGETSIZE64: {
      uint64_t size = uint64_t(input->Big32()) << 32 | input->Big32();
      std::memcpy(arg, &size, sizeof size);
      return 0;
    }
    case SCSI_IOCTL_GET_IDLUN: {
      uint32_t idlun[2] = {input->Big32(), input->Big32()};
      std::memcpy(arg, idlun, sizeof idlun);
      return 0;
    }
    case CDROMEJECT:
    case CDROMCLOSETRAY:
      return 0;
  }
  errno = ENOTTY;
  return -1;
}

Bytes Buffer(size_t size) {
  return Bytes(size, kCanary);
}

bool UntouchedFrom(const Bytes& buffer, size_t from) {
  static const Bytes canaries = Buffer(4096);
  for (size_t at = std::min(from, buffer.size()); at < buffer.size(); at += canaries.size()) {
    size_t n = std::min(canaries.size(), buffer.size() - at);
    if (std::memcmp(buffer.data() + at, canaries.data(), n) != 0) return false;
  }
  return true;
}

// The pass-through record as the backends send it, its sense area right behind it.
struct PassThroughRecord {
  SCSI_PASS_THROUGH_DIRECT sptd;
  uint8_t sense[32];
};

void PassThrough(HANDLE handle) {
  // The command blocks the backends send; the buffer and the sense length vary.
  auto bytes = [](const auto& cdb) { return Bytes(cdb.begin(), cdb.end()); };
  static const Bytes kCommands[] = {
      bytes(mmc::TestUnitReadyBlock()),
      bytes(mmc::InquiryBlock(76)),
      bytes(mmc::StartStopBlock(mmc::kEject)),
      bytes(mmc::ReadTocBlock(false, mmc::kTocFormatToc, 0, 804)),
      bytes(mmc::ReadTocBlock(true, mmc::kTocFormatToc, 0, 804)),
      bytes(mmc::ReadTocBlock(false, mmc::kTocFormatCdText, 0, 4)),
      bytes(mmc::ReadSubChannelBlock(mmc::kSubChannelCatalog, 0, 24)),
      bytes(mmc::ReadCdBlock(0, 4, mmc::kReadCdWholeSector)),
      bytes(mmc::ReadCdBlock(0, 1, mmc::kReadCdWholeSector, mmc::kReadCdFormattedQ)),
  };
  const Bytes& cdb = kCommands[input->Choice(std::size(kCommands))];
  PassThroughRecord record{};
  Bytes data = Buffer(input->Flag() ? 0 : input->Big16() % (4 * kCdSectorBytes + 16));
  record.sptd.Length = sizeof record.sptd;
  record.sptd.CdbLength = uint8_t(cdb.size());
  record.sptd.SenseInfoLength = input->Flag() ? 14 : uint8_t(input->Byte() % 33);
  record.sptd.DataIn = uint8_t(input->Choice(3));
  record.sptd.DataTransferLength = uint32_t(data.size());
  record.sptd.TimeOutValue = input->Flag() ? 5 : input->Big32();
  record.sptd.DataBuffer = data.empty() ? nullptr : data.data();
  record.sptd.SenseInfoOffset = offsetof(PassThroughRecord, sense);
  std::copy(cdb.begin(), cdb.end(), record.sptd.Cdb);
  std::memset(record.sense, kCanary, sizeof record.sense);
  uint32_t returned = 0;
  DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof record, &record,
                  sizeof record, &returned, nullptr);
  FUZZ_CHECK(returned <= sizeof record);
  FUZZ_CHECK(record.sptd.DataTransferLength <= data.size());
  // The sense area is written as far as its length, never further.
  uint8_t length = std::min<uint8_t>(record.sptd.SenseInfoLength, sizeof record.sense);
  FUZZ_CHECK(std::all_of(record.sense + length, std::end(record.sense),
                         [](uint8_t b) { return b == kCanary; }));
}

void CdromRequest(HANDLE handle) {
  static constexpr uint32_t kCodes[] = {IOCTL_CDROM_READ_TOC,          IOCTL_CDROM_RAW_READ,
                                        IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_SCSI_GET_ADDRESS,
                                        IOCTL_DISK_EJECT_MEDIA,        IOCTL_DISK_LOAD_MEDIA};
  uint32_t code = kCodes[input->Choice(std::size(kCodes))];
  RAW_READ_INFO info{};
  info.DiskOffset = int64_t(input->Big32()) * 2048 - (input->Flag() ? 0 : 2048);
  info.SectorCount = input->Flag() ? input->Byte() % 80 : input->Big32();
  info.TrackMode = input->Flag() ? CDDA : TRACK_MODE_TYPE(input->Choice(4));
  Bytes out = Buffer(input->Flag() ? sizeof(CDROM_TOC) : input->Big16() % 0x30000);
  uint32_t returned = 0;
  BOOL ok = DeviceIoControl(handle, code, &info, sizeof info, out.empty() ? nullptr : out.data(),
                            uint32_t(out.size()), &returned, nullptr);
  FUZZ_CHECK(returned <= out.size());
  FUZZ_CHECK(UntouchedFrom(out, returned));
  if (!ok) FUZZ_CHECK(code == IOCTL_CDROM_RAW_READ || returned == 0);
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One drive, D:, as /dev/sr0 of a machine made in the scratch folder.
  ScratchFolder& folder = ScratchFolder::Get();
  std::filesystem::create_directories(folder.File("machine/dev"));
  folder.Write("machine/dev/sr0", std::string());
  platform::RescanOpticalDrives(folder.File("machine"));
  platform::LinuxSyscalls& calls = platform::Syscalls();
  calls.open = [](const char*, int) { return kFd; };
  calls.close = [](int) { return 0; };
  calls.ioctl = [](int, unsigned long request, void* arg) { return Kernel(request, arg); };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  input = &in;
  HANDLE handle = CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
  FUZZ_CHECK(handle != INVALID_HANDLE_VALUE);
  for (int step = 0; step < 16 && !in.Empty(); ++step)
    in.Flag() ? PassThrough(handle) : CdromRequest(handle);
  CloseHandle(handle);
  input = nullptr;
  return 0;
}
