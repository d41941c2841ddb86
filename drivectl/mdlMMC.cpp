/*
 * Sends MMC commands through the shared transport and turns a READ TOC reply into a track table or
 * a disc ID. Both results take the same path: ReadTOC fills a zeroed buffer, and Reply decides
 * from its header how many descriptors may be read. ReadTOCTable first waits for the drive through
 * TestUnitReadyRetry, while CalcDiscID sends READ TOC at once. The only state kept here is the
 * replaceable pause function, guarded by a mutex.
 */
#include "drivectl/mdlMMC.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "drivectl/cCDROM.h"
#include "platform/Mmc.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

namespace {

constexpr uint32_t kTimeOut = 5;  // seconds
constexpr int kRetries = 5;
constexpr uint32_t kPauseMs = 1000;

std::mutex pauseMutex;
std::function<void(uint32_t)>& Pause() {
  static std::function<void(uint32_t)> pause;
  return pause;
}

void PauseFor(uint32_t ms) {
  // Copied under the lock and called after it is released, so a long pause blocks no setter and
  // the function may itself call SetTestUnitReadyPause without deadlock.
  std::function<void(uint32_t)> pause;
  {
    std::lock_guard lock(pauseMutex);
    pause = Pause();
  }
  if (pause)
    pause(ms);
  else
    Sleep(ms);
}

bool Command(const std::string& DrvID, const uint8_t* cdb, uint8_t length, void* buffer,
             uint32_t bytes) {
  return cCDROM::Shared()->ExecCMD(DrvID, cdb, length, false, cCDROM::DIR_IN, buffer, bytes,
                                   kTimeOut);
}

bool TestUnitReady(const std::string& DrvID) {
  const auto cdb = mmc::TestUnitReadyBlock();
  return Command(DrvID, cdb.data(), cdb.size(), nullptr, 0);
}

// A READ TOC reply as far as the drive filled it.
class Reply {
 public:
  // Borrows the bytes, which must outlive the object. The header's big-endian length does not
  // count its own two bytes, hence the 2 added: a length of 34 means 36 bytes sent and (36 - 4) /
  // 8 = 4 descriptors, three tracks and the lead-out. A zeroed buffer gives none.
  Reply(const uint8_t* bytes, size_t size) : bytes_(bytes) {
    size_t sent = size < 4 ? 0 : std::min<size_t>(size, 2 + (bytes[0] << 8 | bytes[1]));
    descriptors_ = sent < 4 ? 0 : (sent - 4) / 8;
  }
  uint8_t LastTrack() const { return descriptors_ ? bytes_[3] : 0; }
  size_t Descriptors() const { return descriptors_; }
  const uint8_t* Descriptor(size_t i) const { return bytes_ + 4 + 8 * i; }
  // Minutes and seconds of descriptor i, in seconds.
  int32_t Seconds(size_t i) const { return Descriptor(i)[5] * 60 + Descriptor(i)[6]; }

 private:
  const uint8_t* bytes_;
  size_t descriptors_;
};

int32_t DigitSum(int32_t n) {
  int32_t sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

}  // namespace

void SetTestUnitReadyPause(std::function<void(uint32_t ms)> pause) {
  std::lock_guard lock(pauseMutex);
  Pause() = std::move(pause);
}

bool TestUnitReadyRetry(const std::string& DrvID) {
  if (TestUnitReady(DrvID)) return true;
  auto transport = cCDROM::Shared();
  if (transport->LastASC() == mmc::kAscMediumNotPresent) return false;
  int16_t ascq = transport->LastASCQ(), key = transport->LastSK(), asc = transport->LastASC();
  bool changed = asc == mmc::kAscMediumChanged && key == mmc::kSenseKeyUnitAttention;
  bool becoming = asc == mmc::kAscNotReady && ascq == mmc::kAscqBecomingReady;
  if (!changed && !becoming) return false;
  // A drive that stays busy gets five pauses here; a success leaves the loop without pausing.
  // Either way the answer comes from the fresh command after the loop.
  for (int i = 0; i < kRetries; ++i) {
    if (TestUnitReady(DrvID)) break;
    PauseFor(kPauseMs);
  }
  return TestUnitReady(DrvID);
}

bool ReadTOC(const std::string& DrvID, uint8_t Format, bool MSF, uint8_t Track, void* Buffer,
             uint16_t AllocationLength) {
  const auto cdb = mmc::ReadTocBlock(MSF, Format, Track, AllocationLength);
  return Command(DrvID, cdb.data(), cdb.size(), Buffer, AllocationLength);
}

TOCTable TOCTableFromReply(const uint8_t* reply, size_t size) {
  Reply toc(reply, size);
  TOCTable table;
  // Each entry ends where the next descriptor starts, so the last needs the lead-out's.
  size_t count = std::min<size_t>(
      {toc.LastTrack(), TOCTable::kMaxTracks, toc.Descriptors() ? toc.Descriptors() - 1 : 0});
  table.TrackCount = uint8_t(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* start = toc.Descriptor(i);
    const uint8_t* end = toc.Descriptor(i + 1);
    TOCEntry& e = table.Entries[i];
    // Numbered by position in the reply; the descriptor's own track number is not consulted.
    e.TrackNumber = uint8_t(i + 1);
    e.IsAudio = (start[1] & mmc::kControlDataTrack) == 0;
    e.StartM = start[5];
    e.StartS = start[6];
    e.StartF = start[7];
    e.StartLBA = cCDROM::MSF2LBA(e.StartM, e.StartS, e.StartF, false);
    e.EndM = end[5];
    e.EndS = end[6];
    e.EndF = end[7];
    e.EndLBA = cCDROM::MSF2LBA(e.EndM, e.EndS, e.EndF, false);
  }
  return table;
}

std::string DiscIDFromReply(const uint8_t* reply, size_t size) {
  Reply toc(reply, size);
  // Descriptor N is the lead-out.
  size_t n = std::min<size_t>(toc.LastTrack(), toc.Descriptors() ? toc.Descriptors() - 1 : 0);
  int32_t total = 0;
  for (size_t i = 0; i < n; ++i) total += DigitSum(toc.Seconds(i));
  int32_t length = toc.Descriptors() ? toc.Seconds(n) - toc.Seconds(0) : 0;
  // Starts at 0:02 and 3:02 with the lead-out at 6:02 are 2, 182 and 362 seconds: digit sums 2 +
  // 11 = 13, length 360, two tracks, giving "0D016802". Frames are dropped before the subtraction.
  uint32_t id = uint32_t(total % 255) << 24 | uint32_t(length) << 8 | uint32_t(n);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", id);
  return text;
}

TOCTable ReadTOCTable(const std::string& DrvID) {
  if (!TestUnitReadyRetry(DrvID)) return TOCTable{};
  uint8_t reply[kTOCReplyBytes] = {};
  // What a failed command leaves describes an empty disc.
  ReadTOC(DrvID, mmc::kTocFormatToc, true, 0, reply, sizeof reply);
  return TOCTableFromReply(reply, sizeof reply);
}

std::string CalcDiscID(const std::string& DrvID) {
  uint8_t reply[kTOCReplyBytes] = {};
  // The result can be ignored because a buffer left zeroed has no descriptors and yields
  // "00000000".
  ReadTOC(DrvID, mmc::kTocFormatToc, true, 0, reply, sizeof reply);
  return DiscIDFromReply(reply, sizeof reply);
}

}  // namespace corvane
