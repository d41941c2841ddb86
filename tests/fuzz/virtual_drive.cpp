// The virtual drive's command handling: command blocks, directions and allocation lengths
// from the input, sent straight to the drive and through its handle (the pass-through
// record with all its fields, and the CD-ROM requests), against a small disc image with a
// data track, pregaps, CD-Text, a catalogue number and an ISRC, while the input also opens
// the tray, changes the medium and makes sectors fail.
//
// Buffers are exactly as large as the caller says, so a byte written past one is caught,
// and nothing may land past what the drive reports as transferred.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Mmc.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/VirtualDrive.h"
#include "support/Check.h"
#include "support/DiscFiles.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"

namespace corvane {

namespace fuzz {

namespace {

using platform::VirtualDrive;

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kCanary = 0xEE;

const char kSheet[] =
    "CATALOG 0123456789012\n"
    "TITLE \"Fuzz Disc\"\n"
    "PERFORMER \"The Inputs\"\n"
    "FILE \"data.bin\" BINARY\n"
    "  TRACK 01 MODE1/2352\n"
    "    INDEX 01 00:00:00\n"
    "FILE \"audio.bin\" BINARY\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"One\"\n"
    "    ISRC GBAYE6700001\n"
    "    INDEX 00 00:00:00\n"
    "    INDEX 01 00:00:30\n"
    "  TRACK 03 AUDIO\n"
    "    FLAGS PRE\n"
    "    PREGAP 00:00:10\n"
    "    INDEX 01 00:01:00\n"
    "    INDEX 02 00:01:40\n";

std::shared_ptr<const platform::VirtualDisc>& Disc() {
  static std::shared_ptr<const platform::VirtualDisc> disc;
  return disc;
}

// Bytes the caller's buffer holds, all canaries first.
Bytes Buffer(size_t size) {
  return Bytes(size, kCanary);
}

// By blocks through memcmp: a loop over the bytes, traced compare by compare, would take
// most of the target's time.
bool UntouchedFrom(const Bytes& buffer, size_t from) {
  static const Bytes canaries = Buffer(4096);
  for (size_t at = std::min(from, buffer.size()); at < buffer.size(); at += canaries.size()) {
    size_t n = std::min(canaries.size(), buffer.size() - at);
    if (std::memcmp(buffer.data() + at, canaries.data(), n) != 0) return false;
  }
  return true;
}

uint32_t Capacity(FuzzInput& input) {
  // Now and then room for a long READ CD.
  return input.Flag() ? input.Big16() * 16u : input.Big16();
}

void Direct(VirtualDrive& drive, FuzzInput& input) {
  Bytes cdb = input.Take(input.Byte() % 17);
  if (cdb.size() < 12) cdb.resize(input.Flag() ? 12 : cdb.size());
  auto direction = VirtualDrive::Direction(input.Choice(3));
  Bytes data = Buffer(Capacity(input));
  VirtualDrive::Answer answer = drive.Execute(cdb.empty() ? nullptr : cdb.data(), cdb.size(),
                                              direction, data.data(), uint32_t(data.size()));
  FUZZ_CHECK(answer.transferred <= data.size());
  FUZZ_CHECK(UntouchedFrom(data, answer.transferred));
  if (answer.refused) FUZZ_CHECK(answer.transferred == 0);
  uint8_t sense[VirtualDrive::kSenseBytes];
  VirtualDrive::FixedSense(answer, sense);
}

void PassThrough(platform::DriveHandle& handle, FuzzInput& input) {
  SCSI_PASS_THROUGH_DIRECT record{};
  record.Length = input.Flag() ? sizeof record : input.Big16();
  record.CdbLength =
      input.Flag() ? uint8_t(6 + input.Choice(3) * 2 + (input.Flag() ? 0 : 2)) : input.Byte();
  record.SenseInfoLength = input.Byte();
  record.DataIn = input.Choice(4);
  record.TimeOutValue = input.Big32();
  record.SenseInfoOffset = input.Flag() ? sizeof record : input.Big16();
  Bytes cdb = input.Take(16);
  std::copy(cdb.begin(), cdb.end(), record.Cdb);
  Bytes data = Buffer(Capacity(input));
  record.DataTransferLength = uint32_t(data.size());
  record.DataBuffer = data.empty() && input.Flag() ? nullptr : data.data();
  // In and out are one record, as callers send it, with the sense area behind it.
  Bytes io(sizeof record + input.Byte());
  std::memcpy(io.data(), &record, sizeof record);
  uint32_t returned = 0, error = 0;
  bool ok = handle.Control(IOCTL_SCSI_PASS_THROUGH_DIRECT, io.data(), uint32_t(io.size()),
                           io.data(), uint32_t(io.size()), &returned, &error);
  FUZZ_CHECK(returned <= io.size());
  if (!ok) return;
  SCSI_PASS_THROUGH_DIRECT back;
  std::memcpy(&back, io.data(), sizeof back);
  FUZZ_CHECK(back.DataTransferLength <= data.size());
  FUZZ_CHECK(UntouchedFrom(data, back.DataTransferLength));
}

void CdromRequest(platform::DriveHandle& handle, FuzzInput& input) {
  static constexpr uint32_t kCodes[] = {
      IOCTL_SCSI_GET_ADDRESS,
      IOCTL_CDROM_READ_TOC,
      IOCTL_CDROM_RAW_READ,
      IOCTL_DISK_GET_DRIVE_GEOMETRY,
      IOCTL_DISK_EJECT_MEDIA,
      IOCTL_DISK_LOAD_MEDIA,
      IOCTL_SCSI_PASS_THROUGH_DIRECT + 4,
  };
  uint32_t code = kCodes[input.Choice(std::size(kCodes))];
  RAW_READ_INFO info{};
  info.DiskOffset =
      int64_t(uint64_t(input.Big32()) << 16 | input.Big16()) - (input.Flag() ? 0 : 1024);
  if (input.Flag()) info.DiskOffset &= ~int64_t(2047);
  info.SectorCount = input.Flag() ? input.Byte() : input.Big32();
  info.TrackMode = TRACK_MODE_TYPE(input.Choice(4));
  Bytes in(input.Flag() ? sizeof info : input.Byte() % 32);
  if (!in.empty()) std::memcpy(in.data(), &info, std::min(in.size(), sizeof info));
  Bytes out = Buffer(Capacity(input));
  uint32_t returned = 0, error = 0;
  bool ok =
      handle.Control(code, in.empty() ? nullptr : in.data(), uint32_t(in.size()),
                     out.empty() ? nullptr : out.data(), uint32_t(out.size()), &returned, &error);
  FUZZ_CHECK(returned <= out.size());
  // The table of contents request clears its whole record first.
  size_t written =
      code == IOCTL_CDROM_READ_TOC ? std::max<size_t>(returned, sizeof(CDROM_TOC)) : returned;
  FUZZ_CHECK(UntouchedFrom(out, written));
  if (!ok) FUZZ_CHECK(code == IOCTL_CDROM_RAW_READ || returned == 0);
}

void Fault(VirtualDrive& drive, FuzzInput& input) {
  auto faults = drive.Faults();
  switch (input.Choice(6)) {
    case 0:
      faults->OpenTray();
      break;
    case 1:
      faults->CloseTray();
      break;
    case 2:
      faults->ChangeMedium();
      break;
    case 3:
      faults->AnswerNext(input.Byte() % 4, mmc::kBecomingReady);
      break;
    case 4:
      faults->FailSector(input.Byte(), input.Flag() ? platform::DriveFaults::kAlways : 1);
      break;
    case 5:
      faults->Clear();
      break;
  }
}

}  // namespace

}  // namespace fuzz

}  // namespace corvane

using namespace corvane;
using namespace corvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ScratchFolder& folder = ScratchFolder::Get();
  folder.Write("data.bin", PatternSectors(20, 3));
  folder.Write("audio.bin", PatternSectors(150, 4));
  Disc() = platform::VirtualDisc::Load(folder.Write("disc.cue", std::string(kSheet)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  auto drive = VirtualDrive::Create(Disc());
  uint32_t error = 0;
  uint32_t access = input.Flag() ? GENERIC_READ | GENERIC_WRITE : input.Big32();
  std::unique_ptr<platform::DriveHandle> handle = drive->Open(access, &error);
  FUZZ_CHECK(handle);
  for (int step = 0; step < 16 && !input.Empty(); ++step) {
    switch (input.Choice(4)) {
      case 0:
        Direct(*drive, input);
        break;
      case 1:
        PassThrough(*handle, input);
        break;
      case 2:
        CdromRequest(*handle, input);
        break;
      case 3:
        Fault(*drive, input);
        break;
    }
  }
  return 0;
}
