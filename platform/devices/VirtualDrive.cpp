#include "platform/devices/VirtualDrive.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/SubChannelQ.h"
#include "platform/devices/VirtualDriveHandle.h"

namespace corvane {

namespace platform {
namespace {

using Mode = CueSheet::TrackMode;

// Target ids in use by the virtual drives alive.
std::mutex targetMutex;
std::bitset<256> targetsInUse;

uint8_t TakeTargetId() {
  std::lock_guard lock(targetMutex);
  for (size_t id = 0; id < targetsInUse.size(); ++id)
    if (!targetsInUse[id]) {
      targetsInUse[id] = true;
      return uint8_t(id);
    }
  throw std::runtime_error("every SCSI target id is taken by a virtual drive");
}

void GiveTargetId(uint8_t id) {
  std::lock_guard lock(targetMutex);
  targetsInUse[id] = false;
}

void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void PutBig16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

uint32_t GetBig32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutPadded(uint8_t* p, const std::string& text, size_t width) {
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), std::min(width, text.size()));
}

// An address as a TOC gives it: LBA, or 0 M S F with block 0 at 00:02:00.
void PutAddress(uint8_t* p, int32_t lba, bool msf) {
  if (!msf) return PutBig32(p, uint32_t(lba));
  CdMsf at = MsfOfLba(lba);
  p[0] = 0;
  p[1] = uint8_t(at.minutes);
  p[2] = uint8_t(at.seconds);
  p[3] = uint8_t(at.frames);
}

VirtualDrive::Answer Check(mmc::SenseCode sense) {
  VirtualDrive::Answer answer;
  answer.status = mmc::kStatusCheckCondition;
  answer.sense = sense;
  return answer;
}

// One field of a sector as READ CD returns it: the flag bits (byte 9) that select it, and
// where it lies in the raw sector (-1: the drive makes it up; no C2 errors ever).
struct SectorField {
  std::optional<Mode> mode;  // nothing: every kind of sector
  uint8_t mask;
  uint8_t value;
  int offset;
  uint32_t size;
};
constexpr SectorField kSectorFields[] = {
    {Mode::Audio, 0x10, 0x10, 0, kCdSectorBytes},        // CD-DA: user data is the whole sector
    {Mode::Mode1, 0x80, 0x80, 0, 12},                    // sync
    {Mode::Mode1, 0x60, 0x20, 12, 4},                    // header
    {Mode::Mode1, 0x60, 0x60, 12, 4},                    // all headers: Mode 1 has no sub-header
    {Mode::Mode1, 0x10, 0x10, 16, mmc::kUserDataBytes},  // user data
    {Mode::Mode1, 0x08, 0x08, 2064, 288},                // EDC and ECC
    {std::nullopt, 0x06, 0x02, -1, 294},                 // C2 error flags
    {std::nullopt, 0x06, 0x04, -1, 296},                 // C2 error flags and block error byte
};

bool Selected(const SectorField& f, Mode mode, uint8_t flags) {
  return (!f.mode || *f.mode == mode) && (flags & f.mask) == f.value;
}

uint32_t SectorBytes(Mode mode, uint8_t flags) {
  uint32_t bytes = 0;
  for (const SectorField& f : kSectorFields)
    if (Selected(f, mode, flags)) bytes += f.size;
  return bytes;
}

// The whole raw sector, in its own order: it can go to the caller as read.
bool Whole(Mode mode, uint8_t flags) {
  return (flags & 0x06) == 0 && SectorBytes(mode, flags) == kCdSectorBytes;
}

uint8_t* CopyFields(const uint8_t* raw, Mode mode, uint8_t flags, uint8_t* out) {
  for (const SectorField& f : kSectorFields) {
    if (!Selected(f, mode, flags)) continue;
    if (f.offset < 0)
      std::memset(out, 0, f.size);
    else
      std::memcpy(out, raw + f.offset, f.size);
    out += f.size;
  }
  return out;
}

// READ SUB-CHANNEL: the audio status of a drive that plays nothing.
constexpr uint8_t kNoAudioStatus = 0x15;
constexpr uint8_t kValid = 0x80;  // MCVAL, TCVAL

// A stretch of frames as minutes, seconds and frames, or as a signed count of blocks.
void PutFrames(uint8_t* p, int32_t frames, bool msf) {
  if (!msf) return PutBig32(p, uint32_t(frames));
  CdMsf stretch = MsfOfFrames(frames < 0 ? -frames : frames);
  p[0] = 0;
  p[1] = uint8_t(stretch.minutes);
  p[2] = uint8_t(stretch.seconds);
  p[3] = uint8_t(stretch.frames);
}

// READ CD expected sector types (byte 1, bits 2 to 4); Mode 2 kinds match no sector here.
struct SectorType {
  uint8_t code;
  std::optional<Mode> mode;
};
constexpr SectorType kSectorTypes[] = {
    {mmc::kSectorTypeCdda, Mode::Audio},
    {mmc::kSectorTypeMode1, Mode::Mode1},
    {3, std::nullopt},
    {4, std::nullopt},
    {5, std::nullopt},
};

}  // namespace

const VirtualDrive::Command VirtualDrive::kCommands[] = {
    {mmc::kTestUnitReady, 6, true, &VirtualDrive::TestUnitReady},
    {mmc::kRequestSense, 6, false, &VirtualDrive::RequestSense},
    {mmc::kInquiry, 6, false, &VirtualDrive::Inquiry},
    {mmc::kModeSense6, 6, false, &VirtualDrive::ModeSense6},
    {mmc::kStartStopUnit, 6, false, &VirtualDrive::StartStopUnit},
    {mmc::kPreventAllowMediumRemoval, 6, false, &VirtualDrive::PreventAllow},
    {mmc::kReadCapacity, 10, true, &VirtualDrive::ReadCapacity},
    {mmc::kRead10, 10, true, &VirtualDrive::Read10},
    {mmc::kReadSubChannel, 10, true, &VirtualDrive::ReadSubChannel},
    {mmc::kReadToc, 10, true, &VirtualDrive::ReadToc},
    {mmc::kGetConfiguration, 10, false, &VirtualDrive::GetConfiguration},
    {mmc::kGetEventStatusNotification, 10, false, &VirtualDrive::GetEventStatus},
    {mmc::kReadDiscInformation, 10, true, &VirtualDrive::ReadDiscInformation},
    {mmc::kReadTrackInformation, 10, true, &VirtualDrive::ReadTrackInformation},
    {mmc::kModeSense10, 10, false, &VirtualDrive::ModeSense10},
    {mmc::kRead12, 12, true, &VirtualDrive::Read12},
    {mmc::kSetCdSpeed, 12, false, &VirtualDrive::SetCdSpeed},
    {mmc::kReadCd, 12, true, &VirtualDrive::ReadCd},
};

std::shared_ptr<VirtualDrive> VirtualDrive::FromCueSheet(const std::string& cuePath) {
  return Create(VirtualDisc::Load(cuePath));
}

std::shared_ptr<VirtualDrive> VirtualDrive::Create(std::shared_ptr<const VirtualDisc> disc) {
  return Create(std::move(disc), Identity{});
}

std::shared_ptr<VirtualDrive> VirtualDrive::Create(std::shared_ptr<const VirtualDisc> disc,
                                                   Identity identity) {
  if (!disc) throw std::invalid_argument("a virtual drive needs a disc");
  return std::shared_ptr<VirtualDrive>(
      new VirtualDrive(std::move(disc), std::move(identity), TakeTargetId()));
}

VirtualDrive::VirtualDrive(std::shared_ptr<const VirtualDisc> disc, Identity identity,
                           uint8_t targetId)
    : disc_(std::move(disc)),
      identity_(std::move(identity)),
      targetId_(targetId),
      faults_(std::make_shared<DriveFaults>()) {}

VirtualDrive::~VirtualDrive() {
  GiveTargetId(targetId_);
}

std::unique_ptr<DriveHandle> VirtualDrive::Open(uint32_t access, uint32_t* error) {
  auto self = weak_from_this().lock();
  if (!self) {
    if (error) *error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  return std::make_unique<VirtualDriveHandle>(std::move(self), access);
}

VirtualDrive::Answer VirtualDrive::Execute(const uint8_t* cdb, size_t cdbLength,
                                           Direction direction, uint8_t* data, uint32_t capacity,
                                           std::chrono::milliseconds timeout) {
  std::lock_guard lock(commandMutex_);
  Answer timedOut;
  timedOut.refused = ERROR_SEM_TIMEOUT;
  auto delay = faults_->Delay();
  if (timeout.count() > 0 && delay > timeout) {
    std::this_thread::sleep_for(timeout);
    return timedOut;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // The time a slow drive took counts against the limit; a held command waits the rest.
  std::chrono::milliseconds left{0};
  if (timeout.count() > 0) left = std::max(timeout - delay, std::chrono::milliseconds(1));
  if (!faults_->WaitWhileHeld(left)) return timedOut;
  if (!cdb || cdbLength == 0) return Check(mmc::kInvalidOpcode);
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (c.opcode == cdb[0]) command = &c;
  if (!command) return Check(mmc::kInvalidOpcode);
  if (cdbLength < command->length) return Check(mmc::kInvalidFieldInCdb);
  if (command->needsMedium)
    if (auto sense = faults_->TakeMediumAnswer()) return Check(*sense);
  return (this->*command->run)(cdb, Transfer{direction, data, capacity});
}

void VirtualDrive::FixedSense(const Answer& answer, uint8_t* out) {
  std::memset(out, 0, kSenseBytes);
  if (answer.status != mmc::kStatusCheckCondition) return;
  auto sense = SenseData(answer);
  std::memcpy(out, sense.data(), std::min<size_t>(sense.size(), kSenseBytes));
}

namespace {

// Whether `bytes` of data may go to the caller; when not, the answer says why.
bool Fits(const VirtualDrive::Direction direction, uint32_t capacity, uint64_t bytes,
          VirtualDrive::Answer& answer) {
  if (bytes == 0) return true;
  if (direction == VirtualDrive::Direction::Out)
    answer.refused = ERROR_INVALID_PARAMETER;
  else if (bytes > capacity)
    answer.refused = ERROR_INSUFFICIENT_BUFFER;
  return answer.refused == 0;
}


}  // namespace

std::array<uint8_t, 18> VirtualDrive::SenseData(const Answer& answer) {
  std::array<uint8_t, 18> sense{};
  sense[0] = uint8_t(mmc::kSenseFixedCurrent | (answer.information ? mmc::kSenseValid : 0));
  sense[2] = answer.sense.key;
  if (answer.information) PutBig32(sense.data() + 3, *answer.information);
  sense[7] = uint8_t(sense.size() - 8);
  sense[12] = answer.sense.asc;
  sense[13] = answer.sense.ascq;
  return sense;
}

VirtualDrive::Answer VirtualDrive::Deliver(const Transfer& transfer, const uint8_t* reply,
                                           size_t size, uint32_t allocation) {
  uint32_t bytes = uint32_t(std::min<size_t>(allocation, size));
  Answer answer;
  if (!Fits(transfer.direction, transfer.capacity, bytes, answer)) return answer;
  if (bytes) std::memcpy(transfer.data, reply, bytes);
  answer.transferred = bytes;
  return answer;
}

VirtualDrive::Answer VirtualDrive::Inquiry(const uint8_t* cdb, const Transfer& transfer) {
  uint32_t allocation = uint32_t(cdb[3] << 8 | cdb[4]);
  if (cdb[1] & 0x01) return VitalProductData(cdb[2], allocation, transfer);
  if (cdb[2] != 0) return Check(mmc::kInvalidFieldInCdb);
  uint8_t reply[96] = {};
  reply[0] = 0x05;  // CD/DVD device
  reply[1] = 0x80;  // removable medium
  reply[2] = 0x05;  // SPC-3
  reply[3] = 0x02;  // response data format
  reply[4] = sizeof reply - 5;
  PutPadded(reply + 8, identity_.vendor, 8);
  PutPadded(reply + 16, identity_.product, 16);
  PutPadded(reply + 32, identity_.revision, 4);
  return Deliver(transfer, reply, sizeof reply, allocation);
}

// The pages SCSI hosts read to tell devices apart: the list, the serial number, and one
// vendor-based name (vendor, product and serial, as T10 designators are made).
VirtualDrive::Answer VirtualDrive::VitalProductData(uint8_t page, uint32_t allocation,
                                                    const Transfer& transfer) {
  enum { kSupported = 0x00, kSerial = 0x80, kIdentification = 0x83 };
  std::string serial = identity_.serial + std::to_string(targetId_);
  std::vector<uint8_t> reply = {0x05, page, 0, 0};
  if (page == kSupported) {
    reply.insert(reply.end(), {kSupported, kSerial, kIdentification});
  } else if (page == kSerial) {
    reply.insert(reply.end(), serial.begin(), serial.end());
  } else if (page == kIdentification) {
    uint8_t name[8 + 16];
    PutPadded(name, identity_.vendor, 8);
    PutPadded(name + 8, identity_.product, 16);
    std::string id = std::string(name, name + sizeof name) + serial;
    // ASCII, logical unit, T10 vendor identification
    reply.insert(reply.end(), {0x02, 0x01, 0x00, uint8_t(id.size())});
    reply.insert(reply.end(), id.begin(), id.end());
  } else {
    return Check(mmc::kInvalidFieldInCdb);
  }
  PutBig16(reply.data() + 2, uint32_t(reply.size() - 4));
  return Deliver(transfer, reply.data(), reply.size(), allocation);
}

VirtualDrive::Answer VirtualDrive::TestUnitReady(const uint8_t*, const Transfer&) {
  return Answer{};
}

VirtualDrive::Answer VirtualDrive::StartStopUnit(const uint8_t* cdb, const Transfer&) {
  // A power condition overrides the start and eject bits.
  if (cdb[4] & 0xF0) return Answer{};
  bool start = cdb[4] & 0x01, loadEject = cdb[4] & 0x02;
  if (loadEject && start)
    faults_->CloseTray();
  else if (loadEject && removalPrevented_)
    return Check(mmc::kRemovalPrevented);
  else if (loadEject)
    faults_->OpenTray();
  else if (start && faults_->TrayOpen())
    return Check(mmc::kNoMediumTrayOpen);
  return Answer{};
}

VirtualDrive::Answer VirtualDrive::PreventAllow(const uint8_t* cdb, const Transfer&) {
  removalPrevented_ = cdb[4] & 0x01;
  return Answer{};
}

VirtualDrive::Answer VirtualDrive::RequestSense(const uint8_t* cdb, const Transfer& transfer) {
  // Sense data goes with every CHECK CONDITION; asked for on its own, a drive tells only
  // what stands: an open tray, or nothing.
  uint8_t reply[18] = {mmc::kSenseFixedCurrent};
  reply[7] = sizeof reply - 8;
  if (faults_->TrayOpen()) {
    reply[2] = mmc::kNoMediumTrayOpen.key;
    reply[12] = mmc::kNoMediumTrayOpen.asc;
    reply[13] = mmc::kNoMediumTrayOpen.ascq;
  }
  return Deliver(transfer, reply, sizeof reply, cdb[4]);
}

VirtualDrive::Answer VirtualDrive::ReadCapacity(const uint8_t*, const Transfer& transfer) {
  uint8_t reply[8];
  PutBig32(reply, uint32_t(disc_->Sheet().Leadout() - 1));
  PutBig32(reply + 4, mmc::kUserDataBytes);
  return Deliver(transfer, reply, sizeof reply, sizeof reply);
}

// READ(10) and READ(12) give the 2,048 user bytes of data sectors; audio has none to give.
VirtualDrive::Answer VirtualDrive::ReadBlocks(uint32_t lba, uint32_t count,
                                              const Transfer& transfer) {
  if (count > 0xFFFFFF) return Check(mmc::kBlockOutOfRange);
  const auto cdb = mmc::ReadCdBlock(lba, count, mmc::kReadCdUserData, mmc::kReadCdNoSubChannel,
                                    mmc::kSectorTypeMode1);
  return ReadCd(cdb.data(), transfer);
}

VirtualDrive::Answer VirtualDrive::Read10(const uint8_t* cdb, const Transfer& transfer) {
  return ReadBlocks(GetBig32(cdb + 2), uint32_t(cdb[7] << 8 | cdb[8]), transfer);
}

VirtualDrive::Answer VirtualDrive::Read12(const uint8_t* cdb, const Transfer& transfer) {
  return ReadBlocks(GetBig32(cdb + 2), GetBig32(cdb + 6), transfer);
}

VirtualDrive::Answer VirtualDrive::ReadToc(const uint8_t* cdb, const Transfer& transfer) {
  bool msf = cdb[1] & mmc::kTocMsf;
  // Drives still take the format from the top bits of the control byte, where it was
  // before it moved to byte 2; Linux asks for the session that way.
  uint8_t format = (cdb[2] & 0x0F) ? (cdb[2] & 0x0F) : uint8_t(cdb[9] >> 6);
  uint8_t startTrack = cdb[6];
  uint32_t allocation = uint32_t(cdb[7] << 8 | cdb[8]);
  if (format == mmc::kTocFormatCdText) return ReadCdText(cdb, transfer);
  const CueSheet& sheet = disc_->Sheet();
  const auto& tracks = sheet.Tracks();
  const CueSheet::Track& first = tracks.front();
  const CueSheet::Track& last = tracks.back();

  std::vector<uint8_t> reply(4);
  switch (format) {
    case mmc::kTocFormatToc: {  // the tracks from the one asked, and the lead-out
      if (startTrack != mmc::kLeadOutTrack && startTrack > last.number)
        return Check(mmc::kInvalidFieldInCdb);
      reply[2] = uint8_t(first.number);
      reply[3] = uint8_t(last.number);
      auto add = [&](uint8_t control, uint8_t number, int32_t lba) {
        uint8_t d[8] = {0, uint8_t(0x10 | control), number, 0};
        PutAddress(d + 4, lba, msf);
        reply.insert(reply.end(), d, d + 8);
      };
      for (const CueSheet::Track& t : tracks)
        if (startTrack != mmc::kLeadOutTrack && t.number >= startTrack)
          add(t.control, uint8_t(t.number), t.start);
      add(last.control, mmc::kLeadOutTrack, sheet.Leadout());
      break;
    }
    case mmc::kTocFormatSessions: {  // one session, whose first track is the disc's first
      reply[2] = reply[3] = 1;
      uint8_t d[8] = {0, uint8_t(0x10 | first.control), uint8_t(first.number), 0};
      PutAddress(d + 4, first.start, msf);
      reply.insert(reply.end(), d, d + 8);
      break;
    }
    case mmc::kTocFormatFullToc: {  // the lead-in's own entries, always in MSF form
      if (startTrack > 1) return Check(mmc::kInvalidFieldInCdb);
      reply[2] = reply[3] = 1;
      auto add = [&](uint8_t control, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf) {
        const uint8_t d[11] = {1, uint8_t(0x10 | control), 0, point, 0, 0, 0, 0, pm, ps, pf};
        reply.insert(reply.end(), d, d + 11);
      };
      auto addAt = [&](uint8_t control, uint8_t point, int32_t lba) {
        uint8_t a[4];
        PutAddress(a, lba, true);
        add(control, point, a[1], a[2], a[3]);
      };
      add(first.control, 0xA0, uint8_t(first.number), 0x00, 0);  // disc type: CD-DA or CD-ROM
      add(last.control, 0xA1, uint8_t(last.number), 0, 0);
      addAt(last.control, 0xA2, sheet.Leadout());
      for (const CueSheet::Track& t : tracks) addAt(t.control, uint8_t(t.number), t.start);
      break;
    }
    default:  // a pressed disc has no PMA, ATIP or CD-Text here
      return Check(mmc::kInvalidFieldInCdb);
  }
  PutBig16(reply.data(), uint32_t(reply.size() - 2));
  return Deliver(transfer, reply.data(), reply.size(), allocation);
}

// The packs of the lead-in behind a 4-byte header; a disc without CD-Text gives the header
// alone, its length counting only the two reserved bytes.
VirtualDrive::Answer VirtualDrive::ReadCdText(const uint8_t* cdb, const Transfer& transfer) {
  const std::vector<uint8_t>& packs = disc_->CdText();
  std::vector<uint8_t> reply(4);
  uint32_t length = uint32_t(packs.size() + 2);
  reply[0] = uint8_t(length >> 8);
  reply[1] = uint8_t(length);
  reply.insert(reply.end(), packs.begin(), packs.end());
  return Deliver(transfer, reply.data(), reply.size(), uint32_t(cdb[7] << 8 | cdb[8]));
}

VirtualDrive::Answer VirtualDrive::ReadSubChannel(const uint8_t* cdb, const Transfer& transfer) {
  bool msf = cdb[1] & mmc::kTocMsf;
  bool subQ = cdb[2] & mmc::kSubQ;
  uint8_t format = cdb[3];
  uint8_t trackNumber = cdb[6];
  const CueSheet& sheet = disc_->Sheet();
  const auto& tracks = sheet.Tracks();
  if (subQ && (format < mmc::kSubChannelPosition || format > mmc::kSubChannelIsrc))
    return Check(mmc::kInvalidFieldInCdb);
  const CueSheet::Track* track = nullptr;
  for (const CueSheet::Track& t : tracks)
    if (t.number == trackNumber) track = &t;
  if (subQ && format == mmc::kSubChannelIsrc && !track) return Check(mmc::kInvalidFieldInCdb);

  std::vector<uint8_t> reply = {0, kNoAudioStatus, 0, 0};
  if (subQ) {
    std::vector<uint8_t> data(format == mmc::kSubChannelPosition ? 12 : 20);
    data[0] = format;
    if (format == mmc::kSubChannelPosition) {
      QPosition where = PositionOf(sheet, headBlock_);
      data[1] = uint8_t(0x10 | where.control);
      data[2] = uint8_t(where.track);
      data[3] = uint8_t(where.index);
      PutAddress(data.data() + 4, headBlock_, msf);
      // In the pregap the time in the track counts down to its INDEX 01.
      PutFrames(data.data() + 8, msf && where.relative < 0 ? -where.relative - 1 : where.relative,
                msf);
    } else if (format == mmc::kSubChannelCatalog && !sheet.Catalog().empty()) {
      data[4] = kValid;
      std::copy(sheet.Catalog().begin(), sheet.Catalog().end(), data.begin() + 5);
    } else if (format == mmc::kSubChannelIsrc) {
      data[1] = uint8_t(0x30 | track->control);
      data[2] = trackNumber;
      if (!track->isrc.empty()) {
        data[4] = kValid;
        std::copy(track->isrc.begin(), track->isrc.end(), data.begin() + 5);
      }
    }
    reply[2] = uint8_t(data.size() >> 8);
    reply[3] = uint8_t(data.size());
    reply.insert(reply.end(), data.begin(), data.end());
  }
  return Deliver(transfer, reply.data(), reply.size(), uint32_t(cdb[7] << 8 | cdb[8]));
}

namespace {

// Mode pages in their current values; what MODE SELECT could change (nothing here) is a
// page of zeros behind the same two bytes. Byte 6 of the capabilities page tells of the
// lock, which is filled in when sent.
struct ModePage {
  uint8_t code;
  std::vector<uint8_t> bytes;
};
const ModePage kModePages[] = {
    // read error recovery: five retries
    {0x01, {0x01, 0x0A, 0x00, 0x05, 0, 0, 0, 0, 0x05, 0, 0, 0}},
    // CD audio control: both channels to their own port at full volume
    {0x0E, {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0}},
    // capabilities: reads CD-ROM and CD-DA (accurate stream), plays audio, tray that
    // ejects and locks; 40x (7,056 kB/s), 256 volume levels, 2 MB buffer
    {0x2A, {0x2A, 0x14, 0x00, 0x00, 0x01, 0x03, 0x29, 0x03, 0x1B, 0x90, 0x01,
            0x00, 0x08, 0x00, 0x1B, 0x90, 0,    0,    0,    0,    0,    0}},
};
constexpr uint8_t kAllPages = 0x3F;
constexpr uint8_t kLockStateBit = 0x02;

}  // namespace

VirtualDrive::Answer VirtualDrive::ModeSense6(const uint8_t* cdb, const Transfer& transfer) {
  return ModeSense(cdb[2], cdb[3], false, cdb[4], transfer);
}

VirtualDrive::Answer VirtualDrive::ModeSense10(const uint8_t* cdb, const Transfer& transfer) {
  return ModeSense(cdb[2], cdb[3], true, uint32_t(cdb[7] << 8 | cdb[8]), transfer);
}

VirtualDrive::Answer VirtualDrive::ModeSense(uint8_t control, uint8_t subpage, bool tenByte,
                                             uint32_t allocation, const Transfer& transfer) {
  enum { kCurrent, kChangeable, kDefault, kSaved };
  uint8_t pageControl = control >> 6, page = control & 0x3F;
  if (pageControl == kSaved) return Check(mmc::kSavingNotSupported);
  if (subpage != 0 && !(page == kAllPages && subpage == 0xFF))
    return Check(mmc::kInvalidFieldInCdb);
  // No block descriptors: the header alone, then the pages.
  std::vector<uint8_t> reply(tenByte ? 8 : 4, 0);
  for (const ModePage& p : kModePages) {
    if (page != kAllPages && page != p.code) continue;
    std::vector<uint8_t> bytes = p.bytes;
    if (pageControl == kChangeable)
      std::fill(bytes.begin() + 2, bytes.end(), 0);
    else if (p.code == 0x2A && removalPrevented_ && pageControl == kCurrent)
      bytes[6] |= kLockStateBit;
    reply.insert(reply.end(), bytes.begin(), bytes.end());
  }
  if (reply.size() == (tenByte ? 8u : 4u)) return Check(mmc::kInvalidFieldInCdb);
  if (tenByte)
    PutBig16(reply.data(), uint32_t(reply.size() - 2));
  else
    reply[0] = uint8_t(reply.size() - 1);
  return Deliver(transfer, reply.data(), reply.size(), allocation);
}

namespace {

// Features of GET CONFIGURATION. A feature that needs a disc is current only with one in.
struct Feature {
  uint16_t code;
  uint8_t version;
  bool persistent;
  bool needsDisc;
  std::vector<uint8_t> data;
};
const Feature kFeatures[] = {
    {0x0000, 0, true, false, {0x00, 0x08, 0x00, 0x00}},     // profile list: CD-ROM (flag set below)
    {0x0001, 2, true, false, {0, 0, 0, 1, 0, 0, 0, 0}},     // core: SCSI family
    {0x0002, 1, true, false, {0, 0, 0, 0}},                 // morphing
    {0x0003, 0, true, false, {0x29, 0, 0, 0}},              // removable medium: tray, eject, lock
    {0x0010, 0, false, true, {0, 0, 0x08, 0, 0, 1, 0, 0}},  // random readable, 2,048-byte blocks
    {0x001D, 0, false, true, {}},                           // multi-read
    {0x001E, 2, false, true, {0x02, 0, 0, 0}},              // CD read, with C2 error flags
    {0x0100, 0, true, false, {}},                           // power management
};
constexpr uint16_t kProfileCdRom = 0x0008;

}  // namespace

VirtualDrive::Answer VirtualDrive::GetConfiguration(const uint8_t* cdb, const Transfer& transfer) {
  enum { kAll, kCurrentOnly, kOne };
  uint8_t requested = cdb[1] & 0x03;
  uint16_t start = uint16_t(cdb[2] << 8 | cdb[3]);
  if (requested > kOne) return Check(mmc::kInvalidFieldInCdb);
  bool disc = !faults_->TrayOpen();
  std::vector<uint8_t> reply(8, 0);
  if (disc) PutBig16(reply.data() + 6, kProfileCdRom);
  for (const Feature& f : kFeatures) {
    bool current = !f.needsDisc || disc;
    if (requested == kOne ? f.code != start : f.code < start) continue;
    if (requested == kCurrentOnly && !current) continue;
    uint8_t head[4] = {uint8_t(f.code >> 8), uint8_t(f.code),
                       uint8_t(f.version << 2 | (f.persistent ? 2 : 0) | (current ? 1 : 0)),
                       uint8_t(f.data.size())};
    reply.insert(reply.end(), head, head + 4);
    reply.insert(reply.end(), f.data.begin(), f.data.end());
    if (f.code == 0x0000 && disc) reply[reply.size() - 2] = 0x01;  // CD-ROM is current
  }
  PutBig32(reply.data(), uint32_t(reply.size() - 4));
  return Deliver(transfer, reply.data(), reply.size(), uint32_t(cdb[7] << 8 | cdb[8]));
}

VirtualDrive::Answer VirtualDrive::GetEventStatus(const uint8_t* cdb, const Transfer& transfer) {
  constexpr uint8_t kMediaClass = 4;
  // Only polled requests: this drive raises no asynchronous events.
  if (!(cdb[1] & 0x01)) return Check(mmc::kInvalidFieldInCdb);
  std::vector<uint8_t> reply = {0, 0, 0x80, 1 << kMediaClass};  // no event available
  if (cdb[4] & (1 << kMediaClass)) {
    bool open = faults_->TrayOpen();
    reply[2] = kMediaClass;
    // media status: tray open, or a disc present
    uint8_t event[4] = {faults_->TakeMediaEvent(), uint8_t(open ? 0x01 : 0x02), 0, 0};
    reply.insert(reply.end(), event, event + 4);
  }
  PutBig16(reply.data(), uint32_t(reply.size() - 2));
  return Deliver(transfer, reply.data(), reply.size(), uint32_t(cdb[7] << 8 | cdb[8]));
}

VirtualDrive::Answer VirtualDrive::ReadDiscInformation(const uint8_t* cdb,
                                                       const Transfer& transfer) {
  // Standard disc information only (data type 0).
  if (cdb[1] & 0x07) return Check(mmc::kInvalidFieldInCdb);
  const auto& tracks = disc_->Sheet().Tracks();
  uint8_t reply[34] = {};
  PutBig16(reply, sizeof reply - 2);
  reply[2] = 0x0E;  // pressed: last session complete, disc finalised, not erasable
  reply[3] = uint8_t(tracks.front().number);
  reply[4] = 1;  // sessions
  reply[5] = uint8_t(tracks.front().number);
  reply[6] = uint8_t(tracks.back().number);
  reply[8] = 0x00;                   // CD-DA or CD-ROM
  std::memset(reply + 16, 0xFF, 8);  // no lead-in or lead-out left to write
  return Deliver(transfer, reply, sizeof reply, uint32_t(cdb[7] << 8 | cdb[8]));
}

VirtualDrive::Answer VirtualDrive::ReadTrackInformation(const uint8_t* cdb,
                                                        const Transfer& transfer) {
  enum { kByBlock, kByTrack, kBySession };
  uint8_t by = cdb[1] & 0x03;
  uint32_t address = GetBig32(cdb + 2);
  const CueSheet& sheet = disc_->Sheet();
  const auto& tracks = sheet.Tracks();
  const CueSheet::Track* track = nullptr;
  if (by == kByBlock && address < uint32_t(sheet.Leadout()))
    track = &sheet.TrackOf(int32_t(address));
  else if (by == kBySession && address == 1)
    track = &tracks.front();
  for (const CueSheet::Track& t : tracks)
    if (by == kByTrack && uint32_t(t.number) == address) track = &t;
  if (!track) return Check(mmc::kInvalidFieldInCdb);
  size_t i = size_t(track - tracks.data());
  int32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : sheet.Leadout();
  bool data = track->mode == Mode::Mode1;
  uint8_t reply[36] = {};
  PutBig16(reply, sizeof reply - 2);
  reply[2] = uint8_t(track->number);
  reply[3] = 1;  // session
  reply[5] = track->control;
  reply[6] = data ? 0x01 : 0x0F;  // data mode: Mode 1, or none for audio
  PutBig32(reply + 8, uint32_t(track->start));
  PutBig32(reply + 24, uint32_t(end - track->start));
  PutBig32(reply + 28, uint32_t(end - 1));  // last recorded block
  return Deliver(transfer, reply, sizeof reply, uint32_t(cdb[7] << 8 | cdb[8]));
}

VirtualDrive::Answer VirtualDrive::SetCdSpeed(const uint8_t*, const Transfer&) {
  // Any speed is taken: an image reads at the pace of its file.
  return Answer{};
}

VirtualDrive::Answer VirtualDrive::ReadCd(const uint8_t* cdb, const Transfer& transfer) {
  uint8_t typeCode = (cdb[1] >> 2) & 0x07;
  int32_t lba =
      int32_t(uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5]);
  int32_t count = int32_t(cdb[6] << 16 | cdb[7] << 8 | cdb[8]);
  uint8_t flags = cdb[9];
  uint8_t subChannel = cdb[10] & 0x07;
  if (typeCode > 5 || (flags & 0x06) == 0x06 ||
      (subChannel != mmc::kReadCdNoSubChannel && subChannel != mmc::kReadCdFormattedQ))
    return Check(mmc::kInvalidFieldInCdb);
  uint32_t qBytes = subChannel == mmc::kReadCdFormattedQ ? mmc::kFormattedQBytes : 0;
  std::optional<Mode> expected;
  bool typeMatchesNothing = false;
  for (const SectorType& t : kSectorTypes)
    if (t.code == typeCode) {
      expected = t.mode;
      typeMatchesNothing = !t.mode;
    }

  const CueSheet& sheet = disc_->Sheet();
  int32_t leadout = sheet.Leadout();
  if (lba < 0 || lba > leadout || count > leadout - lba) return Check(mmc::kBlockOutOfRange);

  // The runs of the request inside one track each, and what they add up to.
  struct Run {
    int32_t lba, count;
    Mode mode;
  };
  std::vector<Run> runs;
  uint64_t bytes = 0;
  const auto& tracks = sheet.Tracks();
  for (int32_t b = lba; b < lba + count;) {
    const CueSheet::Track& t = sheet.TrackOf(b);
    size_t i = size_t(&t - tracks.data());
    int32_t end = i + 1 < tracks.size() ? tracks[i + 1].begin : leadout;
    int32_t n = std::min(end, lba + count) - b;
    if (typeMatchesNothing || (expected && *expected != t.mode))
      return Check(mmc::kIllegalModeForTrack);
    runs.push_back({b, n, t.mode});
    bytes += uint64_t(n) * (SectorBytes(t.mode, flags) + qBytes);
    b += n;
  }
  Answer answer;
  if (!Fits(transfer.direction, transfer.capacity, bytes, answer)) return answer;

  uint8_t* out = transfer.data;
  // A medium error at `bad`, the blocks before it delivered, as from a real drive.
  auto mediumError = [&](int32_t bad) {
    Answer error = Check(mmc::kUnrecoveredReadError);
    error.information = uint32_t(bad);
    error.transferred = uint32_t(out - transfer.data);
    return error;
  };
  std::vector<uint8_t> raw(kCdSectorBytes);
  for (const Run& run : runs) {
    int32_t good = 0;
    bool failed = false;
    while (good < run.count && !(failed = faults_->TakeSectorFault(run.lba + good))) ++good;
    bool whole = Whole(run.mode, flags);
    if (whole && !qBytes && good && ReadRaw(run.lba, good, run.mode == Mode::Audio, out)) {
      out += size_t(good) * kCdSectorBytes;
    } else {
      // Sector by sector: fields to pick out, a sub-channel behind each, or a file that no
      // longer reads in one go.
      for (int32_t k = 0; k < good; ++k) {
        if (!ReadRaw(run.lba + k, 1, run.mode == Mode::Audio, raw.data()))
          return mediumError(run.lba + k);
        out = whole ? std::copy(raw.begin(), raw.end(), out)
                    : CopyFields(raw.data(), run.mode, flags, out);
        if (qBytes) {
          std::array<uint8_t, 12> q = QFrame(sheet, run.lba + k);
          out = std::copy(q.begin(), q.end(), out);
          out = std::fill_n(out, qBytes - q.size(), uint8_t(0));
        }
      }
    }
    if (good) headBlock_ = run.lba + good - 1;
    if (failed) return mediumError(run.lba + good);
  }
  answer.transferred = uint32_t(out - transfer.data);
  return answer;
}

bool VirtualDrive::ReadRaw(int32_t lba, int32_t count, bool audio, uint8_t* out) const {
  int32_t offset = audio ? faults_->DriveOffset() : 0;
  if (offset == 0) {
    if (!disc_->Read(lba, count, out)) return false;
  } else {
    // The disc's bytes `offset` samples before the block, silence outside the disc.
    const int64_t from = int64_t(lba) * kCdSectorBytes - int64_t(offset) * kCdBytesPerSampleFrame;
    const int64_t bytes = int64_t(count) * kCdSectorBytes;
    const int64_t first = std::max<int64_t>(from, 0);
    const int64_t last =
        std::min<int64_t>(from + bytes, int64_t(disc_->Sheet().Leadout()) * kCdSectorBytes);
    std::memset(out, 0, size_t(bytes));
    if (first < last) {
      int32_t sector = int32_t(first / kCdSectorBytes);
      int32_t sectors = int32_t((last + kCdSectorBytes - 1) / kCdSectorBytes) - sector;
      std::vector<uint8_t> held(size_t(sectors) * kCdSectorBytes);
      if (!disc_->Read(sector, sectors, held.data())) return false;
      std::memcpy(out + (first - from), held.data() + (first - int64_t(sector) * kCdSectorBytes),
                  size_t(last - first));
    }
  }
  for (int32_t k = 0; k < count; ++k)
    if (uint8_t change = faults_->TakeAlteration(lba + k))
      for (uint32_t i = 0; i < kCdSectorBytes; ++i) out[size_t(k) * kCdSectorBytes + i] ^= change;
  return true;
}

}  // namespace platform

}  // namespace corvane
