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
    : candidates_(std::move(candidates)), format_(MakePCMFormat(44100, 2, 16)) {}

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
  toc_failure_ = read ? DriveFailure{} : current_->LastFailure();
  return read ? toc : nullptr;
}

int32_t cdManager::SelectTrack(uint8_t Track) {
  if (!current_) return CDMANAGER_NO_TRACK;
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
    track_length_ = frames;
  } else {
    if (!toc->HoldsTrack(Track)) return CDMANAGER_NO_TRACK;
    if (!toc->Track(Track)->IsAudio()) return CDMANAGER_DATA_TRACK;
    track_ = *toc->Track(Track);
    track_length_ = toc->Track(Track + 1)->StartLBA() - track_->StartLBA();
  }
  read_offset_ = 0;
  read_error_lba_ = -1;
  read_failure_ = {};
  buffer_pos_ = 0;
  buffer_fill_ = 0;
  return 0;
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
    auto end = sectors.begin() + count * kSectorBytes;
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
  return read_offset_ >= track_length_ || read_error_lba_ >= 0;
}

int32_t cdManager::position() const {
  RequireTrack();
  return MsOfSectors(read_offset_);
}

int32_t cdManager::Duration() const {
  RequireTrack();
  return MsOfSectors(track_length_);
}

bool cdManager::ReadWithRetries(int32_t lba, int32_t sectors, uint8_t* into) {
  for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
    if (current_->ReadSectorsRAW(lba, sectors, into) == CDACCESS_OK) return true;
    last_failure_ = current_->LastFailure();
    // A drive that does not answer, or holds no disc or another one, is not helped by being
    // asked again: each try would only add its wait, or read the other disc.
    if (!last_failure_.Retryable()) return false;
  }
  return false;
}

int32_t cdManager::FillBuffer() {
  if (read_error_lba_ >= 0) return STRM_READ_ERROR;
  if (read_offset_ >= track_length_) return STRM_END;
  int32_t lba = track_->StartLBA() + read_offset_;
  // The last read of a track takes only what is left of it.
  int32_t sectors = std::min(kSectorsPerRead, track_length_ - read_offset_);
  int32_t good = sectors;
  if (!ReadWithRetries(lba, sectors, buffer_.data())) {
    // One at a time, to keep the sectors before the one that fails; not when the drive as a
    // whole failed, which the sectors one by one would only fail again.
    good = 0;
    while (good < sectors && last_failure_.Retryable() &&
           ReadWithRetries(lba + good, 1, buffer_.data() + good * kSectorBytes))
      ++good;
    if (good < sectors) {
      read_error_lba_ = lba + good;
      read_failure_ = last_failure_;
    }
  }
  buffer_pos_ = 0;
  buffer_fill_ = good * kSectorBytes;
  read_offset_ += good;
  return good > 0 ? STRM_OK : STRM_READ_ERROR;
}

int32_t cdManager::Read(void* pBuffer, int32_t cBytes, int32_t& cBytesRead) {
  RequireTrack();
  auto* out = static_cast<uint8_t*>(pBuffer);
  while (cBytesRead < cBytes) {
    int32_t n = std::min(buffer_fill_ - buffer_pos_, cBytes - cBytesRead);
    if (n > 0) {
      std::memcpy(out + cBytesRead, buffer_.data() + buffer_pos_, size_t(n));
      buffer_pos_ += n;
      cBytesRead += n;
    }
    if (cBytesRead == cBytes) break;
    if (int32_t code = FillBuffer(); code != STRM_OK) return code;
  }
  return STRM_OK;
}

void cdManager::EmptyBuffer() {
  buffer_.fill(0);
  buffer_pos_ = 0;
  buffer_fill_ = 0;
}

int32_t cdManager::SeekTo(int32_t Value, int32_t Mode) {
  RequireTrack();
  // Checked before the buffer is emptied: a refused seek must not drop unread bytes.
  if (Mode != STRM_SEEK_SECONDS || Value < 0 || Value > Duration() / 1000.0) return STRM_BAD_SEEK;
  EmptyBuffer();
  read_offset_ = Value * kSectorsPerSecond;
  read_error_lba_ = -1;
  read_failure_ = {};
  return STRM_OK;
}

}  // namespace corvane
