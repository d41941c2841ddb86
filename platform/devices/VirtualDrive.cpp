#include "platform/devices/VirtualDrive.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/devices/DeviceIo.h"
#include "platform/devices/SubChannelQ.h"
#include "platform/devices/VirtualDriveHandle.h"

namespace corvane {

namespace platform {
namespace {

using Mode = CueSheet::TrackMode;
constexpr uint32_t kSectorBytes = 2352;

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

void PutPadded(uint8_t* p, const std::string& text, size_t width) {
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), std::min(width, text.size()));
}

// An address as a TOC gives it: LBA, or 0 M S F with block 0 at 00:02:00.
void PutAddress(uint8_t* p, int32_t lba, bool msf) {
  if (!msf) return PutBig32(p, uint32_t(lba));
  int32_t frames = lba + 150;
  p[0] = 0;
  p[1] = uint8_t(frames / 4500);
  p[2] = uint8_t(frames / 75 % 60);
  p[3] = uint8_t(frames % 75);
}

VirtualDrive::Answer Check(SenseCode sense) {
  VirtualDrive::Answer answer;
  answer.status = kStatusCheckCondition;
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
    {Mode::Audio, 0x10, 0x10, 0, 2352},    // CD-DA: user data is the whole sector
    {Mode::Mode1, 0x80, 0x80, 0, 12},      // sync
    {Mode::Mode1, 0x60, 0x20, 12, 4},      // header
    {Mode::Mode1, 0x60, 0x60, 12, 4},      // all headers: Mode 1 has no sub-header
    {Mode::Mode1, 0x10, 0x10, 16, 2048},   // user data
    {Mode::Mode1, 0x08, 0x08, 2064, 288},  // EDC and ECC
    {std::nullopt, 0x06, 0x02, -1, 294},   // C2 error flags
    {std::nullopt, 0x06, 0x04, -1, 296},   // C2 error flags and block error byte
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
  return (flags & 0x06) == 0 && SectorBytes(mode, flags) == kSectorBytes;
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

// READ CD sub-channel selections (byte 10, bits 0 to 2): none, or the formatted Q, 16 bytes
// behind the sector's fields.
constexpr uint8_t kNoSubChannel = 0, kFormattedQ = 2;
constexpr uint32_t kFormattedQBytes = 16;

// READ TOC/PMA/ATIP formats this drive answers.
constexpr uint8_t kTocFormatToc = 0, kTocFormatCdText = 5;

// READ SUB-CHANNEL: the data formats, their lengths behind the 4-byte header, and the audio
// status of a drive that plays nothing.
constexpr uint8_t kSubPosition = 1, kSubCatalog = 2, kSubIsrc = 3;
constexpr uint8_t kNoAudioStatus = 0x15;
constexpr uint8_t kValid = 0x80;  // MCVAL, TCVAL

// A stretch of frames as minutes, seconds and frames, or as a signed count of blocks.
void PutFrames(uint8_t* p, int32_t frames, bool msf) {
  if (!msf) return PutBig32(p, uint32_t(frames));
  int32_t f = frames < 0 ? -frames : frames;
  p[0] = 0;
  p[1] = uint8_t(f / 4500);
  p[2] = uint8_t(f / 75 % 60);
  p[3] = uint8_t(f % 75);
}

// READ CD expected sector types (byte 1, bits 2 to 4); Mode 2 kinds match no sector here.
struct SectorType {
  uint8_t code;
  std::optional<Mode> mode;
};
constexpr SectorType kSectorTypes[] = {
    {1, Mode::Audio}, {2, Mode::Mode1}, {3, std::nullopt}, {4, std::nullopt}, {5, std::nullopt},
};

}  // namespace

const VirtualDrive::Command VirtualDrive::kCommands[] = {
    {0x00, 6, true, &VirtualDrive::TestUnitReady},   {0x12, 6, false, &VirtualDrive::Inquiry},
    {0x1B, 6, false, &VirtualDrive::StartStopUnit},  {0x25, 10, true, &VirtualDrive::ReadCapacity},
    {0x42, 10, true, &VirtualDrive::ReadSubChannel}, {0x43, 10, true, &VirtualDrive::ReadToc},
    {0xBE, 12, true, &VirtualDrive::ReadCd},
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
                                           Direction direction, uint8_t* data, uint32_t capacity) {
  std::lock_guard lock(commandMutex_);
  auto delay = faults_->Delay();
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  faults_->WaitWhileHeld();
  if (!cdb || cdbLength == 0) return Check(kInvalidOpcode);
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (c.opcode == cdb[0]) command = &c;
  if (!command) return Check(kInvalidOpcode);
  if (cdbLength < command->length) return Check(kInvalidFieldInCdb);
  if (command->needsMedium)
    if (auto sense = faults_->TakeMediumAnswer()) return Check(*sense);
  return (this->*command->run)(cdb, Transfer{direction, data, capacity});
}

void VirtualDrive::FixedSense(const Answer& answer, uint8_t* out) {
  std::memset(out, 0, kSenseBytes);
  if (answer.status != kStatusCheckCondition) return;
  out[0] = answer.information ? 0xF0 : 0x70;  // current error; VALID with a block
  out[2] = answer.sense.key;
  if (answer.information) PutBig32(out + 3, *answer.information);
  out[7] = kSenseBytes - 8;
  out[12] = answer.sense.asc;
  out[13] = answer.sense.ascq;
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

// Sends the first `allocation` bytes of a reply.
VirtualDrive::Answer SendReply(const std::vector<uint8_t>& reply, uint32_t allocation,
                               const VirtualDrive::Direction direction, uint8_t* data,
                               uint32_t capacity) {
  uint32_t bytes = std::min<uint32_t>(allocation, uint32_t(reply.size()));
  VirtualDrive::Answer answer;
  if (!Fits(direction, capacity, bytes, answer)) return answer;
  // An allocation length of 0 asks for nothing and may come without a buffer.
  if (bytes) std::memcpy(data, reply.data(), bytes);
  answer.transferred = bytes;
  return answer;
}

}  // namespace

VirtualDrive::Answer VirtualDrive::Inquiry(const uint8_t* cdb, const Transfer& transfer) {
  // No vital product data pages.
  if ((cdb[1] & 0x01) || cdb[2] != 0) return Check(kInvalidFieldInCdb);
  uint8_t reply[96] = {};
  reply[0] = 0x05;  // CD/DVD device
  reply[1] = 0x80;  // removable medium
  reply[2] = 0x05;  // SPC-3
  reply[3] = 0x02;  // response data format
  reply[4] = sizeof reply - 5;
  PutPadded(reply + 8, identity_.vendor, 8);
  PutPadded(reply + 16, identity_.product, 16);
  PutPadded(reply + 32, identity_.revision, 4);
  return SendReply(std::vector<uint8_t>(reply, reply + sizeof reply),
                   uint32_t(cdb[3] << 8 | cdb[4]), transfer.direction, transfer.data,
                   transfer.capacity);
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
  else if (loadEject)
    faults_->OpenTray();
  else if (start && faults_->TrayOpen())
    return Check(kNoMedium);
  return Answer{};
}

VirtualDrive::Answer VirtualDrive::ReadCapacity(const uint8_t*, const Transfer& transfer) {
  uint8_t reply[8];
  PutBig32(reply, uint32_t(disc_->Sheet().Leadout() - 1));
  PutBig32(reply + 4, 2048);
  Answer answer;
  if (!Fits(transfer.direction, transfer.capacity, sizeof reply, answer)) return answer;
  std::memcpy(transfer.data, reply, sizeof reply);
  answer.transferred = sizeof reply;
  return answer;
}

VirtualDrive::Answer VirtualDrive::ReadToc(const uint8_t* cdb, const Transfer& transfer) {
  bool msf = cdb[1] & 0x02;
  uint8_t format = cdb[2] & 0x0F;
  uint8_t startTrack = cdb[6];
  uint32_t allocation = uint32_t(cdb[7] << 8 | cdb[8]);
  if (format == kTocFormatCdText) return ReadCdText(cdb, transfer);
  if (format != kTocFormatToc) return Check(kInvalidFieldInCdb);
  const CueSheet& sheet = disc_->Sheet();
  const auto& tracks = sheet.Tracks();
  if (startTrack != 0xAA && startTrack > tracks.back().number) return Check(kInvalidFieldInCdb);

  std::vector<uint8_t> reply(4);
  reply[2] = uint8_t(tracks.front().number);
  reply[3] = uint8_t(tracks.back().number);
  auto add = [&](uint8_t control, uint8_t number, int32_t lba) {
    uint8_t d[8] = {0, uint8_t(0x10 | control), number, 0};
    PutAddress(d + 4, lba, msf);
    reply.insert(reply.end(), d, d + 8);
  };
  for (const CueSheet::Track& t : tracks)
    if (startTrack != 0xAA && t.number >= startTrack) add(t.control, uint8_t(t.number), t.start);
  add(tracks.back().control, 0xAA, sheet.Leadout());
  uint32_t length = uint32_t(reply.size() - 2);
  reply[0] = uint8_t(length >> 8);
  reply[1] = uint8_t(length);
  return SendReply(reply, allocation, transfer.direction, transfer.data, transfer.capacity);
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
  return SendReply(reply, uint32_t(cdb[7] << 8 | cdb[8]), transfer.direction, transfer.data,
                   transfer.capacity);
}

VirtualDrive::Answer VirtualDrive::ReadSubChannel(const uint8_t* cdb, const Transfer& transfer) {
  bool msf = cdb[1] & 0x02;
  bool subQ = cdb[2] & 0x40;
  uint8_t format = cdb[3];
  uint8_t trackNumber = cdb[6];
  const CueSheet& sheet = disc_->Sheet();
  const auto& tracks = sheet.Tracks();
  if (subQ && (format < kSubPosition || format > kSubIsrc)) return Check(kInvalidFieldInCdb);
  const CueSheet::Track* track = nullptr;
  for (const CueSheet::Track& t : tracks)
    if (t.number == trackNumber) track = &t;
  if (subQ && format == kSubIsrc && !track) return Check(kInvalidFieldInCdb);

  std::vector<uint8_t> reply = {0, kNoAudioStatus, 0, 0};
  if (subQ) {
    std::vector<uint8_t> data(format == kSubPosition ? 12 : 20);
    data[0] = format;
    if (format == kSubPosition) {
      QPosition where = PositionOf(sheet, headBlock_);
      data[1] = uint8_t(0x10 | where.control);
      data[2] = uint8_t(where.track);
      data[3] = uint8_t(where.index);
      PutAddress(data.data() + 4, headBlock_, msf);
      // In the pregap the time in the track counts down to its INDEX 01.
      PutFrames(data.data() + 8, msf && where.relative < 0 ? -where.relative - 1 : where.relative,
                msf);
    } else if (format == kSubCatalog && !sheet.Catalog().empty()) {
      data[4] = kValid;
      std::copy(sheet.Catalog().begin(), sheet.Catalog().end(), data.begin() + 5);
    } else if (format == kSubIsrc) {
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
  return SendReply(reply, uint32_t(cdb[7] << 8 | cdb[8]), transfer.direction, transfer.data,
                   transfer.capacity);
}

VirtualDrive::Answer VirtualDrive::ReadCd(const uint8_t* cdb, const Transfer& transfer) {
  uint8_t typeCode = (cdb[1] >> 2) & 0x07;
  int32_t lba =
      int32_t(uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5]);
  int32_t count = int32_t(cdb[6] << 16 | cdb[7] << 8 | cdb[8]);
  uint8_t flags = cdb[9];
  uint8_t subChannel = cdb[10] & 0x07;
  if (typeCode > 5 || (flags & 0x06) == 0x06 ||
      (subChannel != kNoSubChannel && subChannel != kFormattedQ))
    return Check(kInvalidFieldInCdb);
  uint32_t qBytes = subChannel == kFormattedQ ? kFormattedQBytes : 0;
  std::optional<Mode> expected;
  bool typeMatchesNothing = false;
  for (const SectorType& t : kSectorTypes)
    if (t.code == typeCode) {
      expected = t.mode;
      typeMatchesNothing = !t.mode;
    }

  const CueSheet& sheet = disc_->Sheet();
  int32_t leadout = sheet.Leadout();
  if (lba < 0 || lba > leadout || count > leadout - lba) return Check(kBlockOutOfRange);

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
    if (typeMatchesNothing || (expected && *expected != t.mode)) return Check(kIllegalModeForTrack);
    runs.push_back({b, n, t.mode});
    bytes += uint64_t(n) * (SectorBytes(t.mode, flags) + qBytes);
    b += n;
  }
  Answer answer;
  if (!Fits(transfer.direction, transfer.capacity, bytes, answer)) return answer;

  uint8_t* out = transfer.data;
  // A medium error at `bad`, the blocks before it delivered, as from a real drive.
  auto mediumError = [&](int32_t bad) {
    Answer error = Check(kUnrecoveredReadError);
    error.information = uint32_t(bad);
    error.transferred = uint32_t(out - transfer.data);
    return error;
  };
  std::vector<uint8_t> raw(kSectorBytes);
  for (const Run& run : runs) {
    int32_t good = 0;
    bool failed = false;
    while (good < run.count && !(failed = faults_->TakeSectorFault(run.lba + good))) ++good;
    bool whole = Whole(run.mode, flags);
    if (whole && !qBytes && good && disc_->Read(run.lba, good, out)) {
      out += size_t(good) * kSectorBytes;
    } else {
      // Sector by sector: fields to pick out, a sub-channel behind each, or a file that no
      // longer reads in one go.
      for (int32_t k = 0; k < good; ++k) {
        if (!disc_->Read(run.lba + k, 1, raw.data())) return mediumError(run.lba + k);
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

}  // namespace platform

}  // namespace corvane
