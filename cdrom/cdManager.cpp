#include "cdrom/cdManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cdrom/cGapFinder.h"
#include "cdrom/cdASPI.h"
#include "cdrom/cdIOCTL.h"
#include "cdrom/cdSPTI.h"
#include "cdrom/mdlHandles.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"

namespace corvane {

namespace {

// A sector is 40/3 ms: thirds never tie, so the nearest integer is plain.
int32_t MsOfSectors(int32_t sectors) {
  return int32_t(std::nearbyint(sectors * 40.0 / 3.0));
}

constexpr int64_t kSampleBytes = kCdBytesPerSampleFrame;

// Division that rounds towards minus infinity: offsets may take the track before block 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

// Trial order: pass-through, I/O control, ASPI.
std::vector<cdManager::Backend> cdManager::DefaultBackends(eDriveAccess only) {
  std::vector<Backend> rows = {
      {[] { return std::make_unique<cdSPTI>(); }, false, DRIVE_ACCESS_SPTI},
      {[] { return std::make_unique<cdIOCTL>(); }, true, DRIVE_ACCESS_IOCTL},
      {[] { return std::make_unique<cdASPI>(); }, false, DRIVE_ACCESS_ASPI},
  };
  if (only != DRIVE_ACCESS_AUTO)
    std::erase_if(rows, [only](const Backend& row) { return row.access != only; });
  return rows;
}

cdManager::cdManager() : cdManager(DefaultBackends()) {}

cdManager::cdManager(std::vector<Backend> candidates)
    : candidates_(std::move(candidates)),
      format_(MakePCMFormat(kCdSampleRate, kCdChannels, kCdBitsPerSample)) {}

cdManager::~cdManager() {
  ReleaseBackend();
}

void cdManager::ReleaseBackend() {
  if (current_) current_->DeInitMe();
  current_ = nullptr;
  access_ = DRIVE_ACCESS_AUTO;
  backends_.clear();
}

bool cdManager::InitManager(bool DisableIOCTL) {
  // A second set-up must not leave the first backend's drives open.
  ReleaseBackend();
  track_.reset();
  std::vector<eDriveAccess> paths;
  for (const Backend& candidate : candidates_) {
    if (DisableIOCTL && candidate.isIOCTL) continue;
    backends_.push_back(candidate.make());
    paths.push_back(candidate.access);
  }
  for (size_t i = 0; i < backends_.size(); ++i) {
    auto& backend = backends_[i];
    if (!backend) continue;
    current_ = backend.get();
    if (current_->InitMe() == CDACCESS_OK) {
      access_ = paths[i];
      return true;
    }
    current_ = nullptr;
    backend.reset();
  }
  return false;
}

int32_t cdManager::DeviceCount() {
  return current_ ? current_->DeviceCount() : 0;
}

std::string cdManager::DeviceName(int32_t index) {
  return current_ ? current_->DeviceName(index) : std::string();
}

std::string cdManager::DeviceChar(int32_t index) {
  return current_ ? current_->DeviceChar(index) : std::string();
}

bool cdManager::SelectDevice(int32_t index) {
  return current_ && current_->SelectDevice(index) == CDACCESS_OK;
}

bool cdManager::OpenCD() {
  return current_ && current_->OpenCD() == CDACCESS_OK;
}

bool cdManager::CloseCD() {
  return current_ && current_->CloseCD() == CDACCESS_OK;
}

bool cdManager::IsDiscPresent() {
  return current_ && current_->IsDiscPresent();
}

cTOCRef cdManager::GetTOC() {
  if (!current_)
    throw corvane::Error(corvane::ERR_NO_BACKEND, "No drive access path could be set up");
  cTOCRef toc = std::make_shared<cTOC>();
  bool read = current_->GetTOC(toc) == CDACCESS_OK;
  tocFailure_ = read ? DriveFailure{} : current_->LastFailure();
  // Every length comes from these addresses: a table no disc has is no table to rip by.
  return read && toc->Plausible() ? toc : nullptr;
}

int32_t cdManager::SelectTrack(uint8_t Track) {
  if (!current_) return CDMANAGER_NO_TRACK;
  readRetries_ = 0;
  // One read of the table: start and end of the track must come from the same disc.
  cTOCRef toc = GetTOC();
  if (!toc) return CDMANAGER_NO_TRACK;
  if (Track == 0) {
    int32_t frames = 0;
    if (HiddenTrackOf(*toc, frames) != 0 || frames == 0) return CDMANAGER_NO_TRACK;
    // Track 0 from block 0 up to track 1, of track 1's kind.
    const cTOCTrack& first = *toc->Track(1);
    const uint8_t descriptor[8] = {0, uint8_t(first.ADR() << 4 | first.CTL()), 0, 0, 0, 0, 0, 0};
    track_ = cTOCTrack();
    track_->SetData(descriptor);
    trackLength_ = frames;
  } else {
    if (!toc->HoldsTrack(Track)) return CDMANAGER_NO_TRACK;
    if (!toc->Track(Track)->IsAudio()) return CDMANAGER_DATA_TRACK;
    track_ = *toc->Track(Track);
    trackLength_ = toc->Track(Track + 1)->StartLBA() - track_->StartLBA();
  }
  toc_ = toc;
  // The correction moves the whole track along the disc; it may begin inside a sector.
  int64_t start = int64_t(track_->StartLBA()) * kCdSectorBytes + sampleOffset_ * kSampleBytes;
  firstLba_ = int32_t(FloorDiv(start, kCdSectorBytes));
  skip_ = int32_t(start - int64_t(firstLba_) * kCdSectorBytes);
  end_ = skip_ + int64_t(trackLength_) * kCdSectorBytes;
  Rewind(0);
  return 0;
}

void cdManager::Rewind(int32_t sector) {
  fetch_ = skip_ + int64_t(sector) * kCdSectorBytes;
  readErrorLba_ = -1;
  readFailure_ = {};
  bufferPos_ = 0;
  bufferFill_ = 0;
}

void cdManager::BeginTest(int32_t retries) {
  testAndCopy_ = std::make_unique<cdTestAndCopy>(retries);
}

void cdManager::BeginCopy() {
  if (testAndCopy_) testAndCopy_->StartCopy();
}

cdTestAndCopy::Outcome cdManager::EndTestAndCopy() {
  cdTestAndCopy::Outcome outcome;
  if (testAndCopy_) outcome = testAndCopy_->Result();
  testAndCopy_.reset();
  return outcome;
}

int32_t cdManager::ReadCDText(cCDText& text) {
  text = {};
  return current_ ? current_->ReadCDText(text) : CDACCESS_FAILED;
}

int32_t cdManager::ReadMCN(std::string& mcn) {
  mcn.clear();
  return current_ ? current_->ReadMCN(mcn) : CDACCESS_FAILED;
}

int32_t cdManager::ReadISRC(uint8_t Track, std::string& isrc) {
  isrc.clear();
  return current_ ? current_->ReadISRC(Track, isrc) : CDACCESS_FAILED;
}

int32_t cdManager::Pregap(uint8_t Track, int32_t& frames) {
  frames = 0;
  cTOCRef toc = current_ ? GetTOC() : nullptr;
  if (!toc || Track == 0 || Track > toc->TrackCount() - 1) return CDMANAGER_NO_TRACK;
  int32_t start = toc->Track(Track)->StartLBA();
  if (Track == 1) {
    frames = std::max(start, 0);
    return 0;
  }
  cGapFinder finder([this](int32_t lba, SubQ& q) { return current_->ReadSubQ(lba, q) == 0; });
  int32_t first =
      finder.FirstBlock(toc->Track(Track)->TrackNumber(), toc->Track(Track - 1)->StartLBA(), start);
  if (first < 0) return CDACCESS_READ_FAILED;
  frames = start - first;
  return 0;
}

int32_t cdManager::HiddenTrack(int32_t& frames) {
  frames = 0;
  cTOCRef toc = current_ ? GetTOC() : nullptr;
  if (!toc || toc->TrackCount() < 2) return CDMANAGER_NO_TRACK;
  return HiddenTrackOf(*toc, frames);
}

int32_t cdManager::HiddenTrackOf(const cTOC& toc, int32_t& frames) {
  frames = 0;
  const cTOCTrack& first = *toc.Track(1);
  int32_t start = first.StartLBA();
  if (!first.IsAudio() || start <= 0) return 0;
  // Its own buffer: a rip may be under way on the stream's.
  std::array<uint8_t, kBufferBytes> sectors{};
  for (int32_t lba = 0; lba < start; lba += kSectorsPerRead) {
    int32_t count = std::min(kSectorsPerRead, start - lba);
    if (!ReadWithRetries(lba, count, sectors.data())) return CDACCESS_READ_FAILED;
    auto end = sectors.begin() + count * kCdSectorBytes;
    // Sound, not silence, from the first sample that is not zero.
    if (std::any_of(sectors.begin(), end, [](uint8_t b) { return b != 0; })) {
      frames = start;
      return 0;
    }
  }
  return 0;
}

void cdManager::RequireTrack() const {
  if (!track_) throw corvane::Error(corvane::ERR_NO_TRACK, "No track is open");
}

bool cdManager::EndOfStream() const {
  RequireTrack();
  return fetch_ >= end_ || readErrorLba_ >= 0;
}

int32_t cdManager::position() const {
  RequireTrack();
  // Bytes of the track fetched, as time; a whole sector each unless an offset splits them.
  int64_t bytes = std::clamp<int64_t>(fetch_ - skip_, 0, int64_t(trackLength_) * kCdSectorBytes);
  return int32_t(std::nearbyint(double(bytes) * 1000.0 / (kCdSectorBytes * kCdFramesPerSecond)));
}

int32_t cdManager::Duration() const {
  RequireTrack();
  return MsOfSectors(trackLength_);
}

bool cdManager::ReadWithRetries(int32_t lba, int32_t sectors, uint8_t* into) {
  for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
    if (attempt > 0) ++readRetries_;
    if (current_->ReadSectorsRAW(lba, sectors, into) == CDACCESS_OK) return true;
    lastFailure_ = current_->LastFailure();
    // A drive that does not answer, or holds no disc or another one, is not helped by being
    // asked again: each try would only add its wait, or read the other disc.
    if (!lastFailure_.Retryable()) return false;
  }
  return false;
}

cdManager::Kind cdManager::KindOf(int32_t lba) const {
  if (lba >= track_->StartLBA() && lba < track_->StartLBA() + trackLength_) return Kind::Audio;
  int32_t entries = toc_->TrackCount();
  if (lba < 0 || lba >= toc_->Track(entries)->StartLBA()) return Kind::Outside;
  // The last track that starts at or before the block holds it; before the first, its pregap.
  const cTOCTrack* holder = nullptr;
  for (int32_t i = 1; i < entries; ++i)
    if (toc_->HoldsTrack(i) && (!holder || toc_->Track(i)->StartLBA() <= lba))
      holder = toc_->Track(i);
  return holder && holder->IsAudio() ? Kind::Audio : Kind::Silent;
}

int32_t cdManager::ReadSectors(int32_t lba, int32_t sectors, uint8_t* into, int32_t& bad) {
  int32_t good = 0;
  while (good < sectors) {
    const Kind kind = KindOf(lba + good);
    int32_t run = 1;
    while (good + run < sectors && KindOf(lba + good + run) == kind) ++run;
    uint8_t* at = into + size_t(good) * kCdSectorBytes;
    if (kind == Kind::Silent) {
      std::memset(at, 0, size_t(run) * kCdSectorBytes);
    } else if (kind == Kind::Outside) {
      // As far as the drive reaches, once; silence beyond.
      if (current_->ReadSectorsRAW(lba + good, run, at) != CDACCESS_OK)
        for (int32_t k = 0; k < run; ++k)
          if (current_->ReadSectorsRAW(lba + good + k, 1, at + size_t(k) * kCdSectorBytes) !=
              CDACCESS_OK)
            std::memset(at + size_t(k) * kCdSectorBytes, 0, kCdSectorBytes);
    } else if (!ReadWithRetries(lba + good, run, at)) {
      // One at a time, to keep the sectors before the one that fails; not when the drive as a
      // whole failed, which the sectors one by one would only fail again.
      for (int32_t k = 0; k < run; ++k, ++good)
        if (!lastFailure_.Retryable() ||
            !ReadWithRetries(lba + good, 1, into + size_t(good) * kCdSectorBytes)) {
          bad = lba + good;
          return good;
        }
      continue;
    }
    good += run;
  }
  return good;
}

int32_t cdManager::FillBuffer() {
  if (readErrorLba_ >= 0) return STRM_READ_ERROR;
  if (fetch_ >= end_) return STRM_END;
  int32_t sector = int32_t(fetch_ / kCdSectorBytes);
  // The last read of a track takes only what is left of it.
  int32_t left = int32_t((end_ + kCdSectorBytes - 1) / kCdSectorBytes) - sector;
  int32_t sectors = std::min(kSectorsPerRead, left), bad = -1;
  int32_t good = ReadSectors(firstLba_ + sector, sectors, buffer_.data(), bad);
  if (good < sectors) {
    readErrorLba_ = bad;
    readFailure_ = lastFailure_;
  }
  if (testAndCopy_ && good > 0)
    testAndCopy_->Fetched(firstLba_ + sector, buffer_.data(), good,
                          [this](int32_t lba, int32_t count, uint8_t* into) {
                            int32_t failed = -1;
                            return ReadSectors(lba, count, into, failed) == count;
                          });
  int64_t begin = int64_t(sector) * kCdSectorBytes;
  bufferPos_ = int32_t(fetch_ - begin);
  bufferFill_ = int32_t(std::min<int64_t>(int64_t(good) * kCdSectorBytes, end_ - begin));
  if (bufferFill_ <= bufferPos_) {
    bufferPos_ = bufferFill_ = 0;
    return STRM_READ_ERROR;
  }
  fetch_ = begin + bufferFill_;
  return STRM_OK;
}

int32_t cdManager::Read(void* pBuffer, int32_t cBytes, int32_t& cBytesRead) {
  RequireTrack();
  auto* out = static_cast<uint8_t*>(pBuffer);
  while (cBytesRead < cBytes) {
    int32_t n = std::min(bufferFill_ - bufferPos_, cBytes - cBytesRead);
    if (n > 0) {
      std::memcpy(out + cBytesRead, buffer_.data() + bufferPos_, size_t(n));
      bufferPos_ += n;
      cBytesRead += n;
    }
    if (cBytesRead == cBytes) break;
    if (int32_t code = FillBuffer(); code != STRM_OK) return code;
  }
  return STRM_OK;
}

void cdManager::EmptyBuffer() {
  buffer_.fill(0);
  bufferPos_ = 0;
  bufferFill_ = 0;
}

int32_t cdManager::SeekTo(int32_t Value, int32_t Mode) {
  RequireTrack();
  // Checked before the buffer is emptied: a refused seek must not drop unread bytes.
  if (Mode != STRM_SEEK_SECONDS || Value < 0 || Value > Duration() / 1000.0) return STRM_BAD_SEEK;
  EmptyBuffer();
  Rewind(Value * kCdFramesPerSecond);
  return STRM_OK;
}

}  // namespace corvane
