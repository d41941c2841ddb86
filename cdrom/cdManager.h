// The drive manager: chooses one drive access backend, forwards the drive requests to it,
// and streams one track of the disc as 44.1 kHz 16-bit stereo PCM.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdrom/cCDAccess.h"
#include "cdrom/cTOC.h"
#include "cdrom/cdTestAndCopy.h"
#include "corvane/CdAudio.h"
#include "corvane/CorvaneTypes.h"
#include "platform/WaveFormat.h"
#include "source/cSoundInf.h"
#include "source/cSoundSTRM.h"

namespace corvane {

// SelectTrack: the track is not on the disc, or the table cannot be read.
constexpr int32_t CDMANAGER_NO_TRACK = 3;
// SelectTrack: the track holds data, not audio; its sectors are no PCM.
constexpr int32_t CDMANAGER_DATA_TRACK = 4;

class cdManager : public cSoundSTRM, public cSoundInf {
 public:
  // One candidate access path: how to make it, and whether it is the I/O control path
  // that InitManager may be told to leave out.
  struct Backend {
    std::function<std::unique_ptr<cCDAccess>()> make;
    bool isIOCTL = false;
    eDriveAccess access = DRIVE_ACCESS_AUTO;  // which path it is
  };
  // The platform's access paths, in the order they are tried; with `only` other than
  // DRIVE_ACCESS_AUTO, that path alone.
  static std::vector<Backend> DefaultBackends(eDriveAccess only = DRIVE_ACCESS_AUTO);

  static constexpr int32_t kSectorsPerRead = 4;
  // A failed read is tried this many times more before it counts as failed.
  static constexpr int kReadRetries = 3;

  cdManager();
  explicit cdManager(std::vector<Backend> candidates);
  ~cdManager() override;
  cdManager(const cdManager&) = delete;
  cdManager& operator=(const cdManager&) = delete;

  // Makes the candidates and keeps the first whose InitMe answers 0. True when one did.
  bool InitManager(bool DisableIOCTL);
  // The path of the backend in use; DRIVE_ACCESS_AUTO when none was chosen.
  eDriveAccess Access() const { return access_; }
  int32_t DeviceCount();
  std::string DeviceName(int32_t index);
  std::string DeviceChar(int32_t index);
  bool SelectDevice(int32_t index);
  bool OpenCD();
  bool CloseCD();
  bool IsDiscPresent();
  // A fresh read of the disc's table; nullptr when the backend could not read it, or read
  // one that no disc has (cTOC::Plausible).
  // corvane::Error when no backend was chosen.
  cTOCRef GetTOC();
  // Makes track `Track` current, reading from its first sector: 0, CDMANAGER_NO_TRACK or
  // CDMANAGER_DATA_TRACK (the current track, if any, then stays). Track 0 is the hidden
  // track before track 1 (see HiddenTrack), on a disc that has one.
  int32_t SelectTrack(uint8_t Track);

  // What the disc says of itself, read afresh: the backend's code (CDACCESS_FAILED without
  // a backend), the answer empty when the disc has none.
  int32_t ReadCDText(cCDText& text);
  int32_t ReadMCN(std::string& mcn);
  int32_t ReadISRC(uint8_t Track, std::string& isrc);
  // `frames` of track `Track`'s pregap, INDEX 00 before its INDEX 01, found from the Q
  // sub-channel near the track's start; track 1's counts from block 0, the two seconds
  // before it being out of reach. 0, CDMANAGER_NO_TRACK, or CDACCESS_READ_FAILED when the
  // sub-channel cannot be read there.
  int32_t Pregap(uint8_t Track, int32_t& frames);
  // `frames` of the hidden track: the blocks before track 1's INDEX 01 when that lies past
  // block 0 and they hold sound (not only digital silence); 0 when there is none. 0,
  // CDMANAGER_NO_TRACK without a table, or CDACCESS_READ_FAILED when they cannot be read.
  int32_t HiddenTrack(int32_t& frames);
  // The drive's read offset correction in stereo samples, for the tracks selected from now
  // on: +N delivers the samples that start N after the track's first one on the disc (the
  // track's length stays), -N those N before. Samples beyond the track come from its
  // neighbour; those in a data track, and those outside the disc the drive cannot read
  // (lead-in, lead-out), are silence.
  void ReadOffset(int32_t samples) { sampleOffset_ = samples; }
  int32_t ReadOffset() const { return sampleOffset_; }
  // The selected track's length in sectors; its samples are 588 times as many.
  int32_t TrackSectors() const { return trackLength_; }
  // The selected track's table, as read when it was selected.
  const cTOCRef& TrackTOC() const { return toc_; }

  // Test and copy. From BeginTest on, the sectors fetched leave their CRCs; from BeginCopy
  // on, each fetched sector is compared with its test and read again where they differ,
  // each differing range at most `retries` times. EndTestAndCopy answers what came of it
  // and goes back to plain reading. Selecting a track or seeking does not end it.
  void BeginTest(int32_t retries);
  void BeginCopy();
  cdTestAndCopy::Outcome EndTestAndCopy();
  // The block address of the sector of the current track that could not be read even
  // after retries; -1 while none failed. Cleared by SelectTrack and SeekTo.
  int32_t ReadErrorSector() const { return readErrorLba_; }
  // Reads of the current track that failed and were tried again, since SelectTrack.
  int32_t ReadRetries() const { return readRetries_; }
  // Why the drive failed the read at ReadErrorSector; FAILURE_NONE while none failed.
  const DriveFailure& ReadFailure() const { return readFailure_; }
  // Why the drive failed the last GetTOC (and so SelectTrack); FAILURE_NONE when it read.
  const DriveFailure& TOCFailure() const { return tocFailure_; }

  cSoundInf& info() override { return *this; }
  std::vector<std::string> Extensions() const override { return {"cda"}; }
  bool EndOfStream() const override;
  bool Seekable() const override { return true; }
  const WAVEFORMATEX* WFXPointer() const override { return &format_; }
  // Tracks are opened through SelectTrack, which knows data tracks from audio.
  int32_t OpenSource(int32_t) override { return STRM_OPEN_FAILED; }
  int32_t CloseSource() override { return STRM_OK; }
  int32_t Read(void* pBuffer, int32_t cBytes, int32_t& cBytesRead) override;
  int32_t SeekTo(int32_t Value, int32_t Mode) override;

  const StrmTags* Tags() const override { return nullptr; }
  bool Force16Bit() const override { return true; }
  int32_t SampleRate() const override { return int32_t(format_.nSamplesPerSec); }
  int16_t channels() const override { return int16_t(format_.nChannels); }
  int16_t bitspersample() const override { return int16_t(format_.wBitsPerSample); }
  int32_t Bitrate() const override { return int32_t(format_.nAvgBytesPerSec * 8); }
  int32_t position() const override;
  int32_t Duration() const override;

 private:
  static constexpr int32_t kBufferBytes = kSectorsPerRead * kCdSectorBytes;

  // Fetches the next sectors of the track: STRM_OK, STRM_END or STRM_READ_ERROR.
  int32_t FillBuffer();
  bool ReadWithRetries(int32_t lba, int32_t sectors, uint8_t* into);
  int32_t HiddenTrackOf(const cTOC& toc, int32_t& frames);
  // Reads `sectors` from block `lba` as the track's stream needs them (audio with retries,
  // data tracks as silence, outside the disc once, silence where that fails). The sectors
  // read before the first that failed; `bad` is that block.
  int32_t ReadSectors(int32_t lba, int32_t sectors, uint8_t* into, int32_t& bad);
  enum class Kind { Audio, Silent, Outside };
  Kind KindOf(int32_t lba) const;
  // Where reading goes on: `sector` sectors into the track.
  void Rewind(int32_t sector);
  void EmptyBuffer();
  void ReleaseBackend();
  // Stream calls need a current track.
  void RequireTrack() const;

  std::vector<Backend> candidates_;
  std::vector<std::unique_ptr<cCDAccess>> backends_;  // entries that failed are empty
  cCDAccess* current_ = nullptr;                      // one of backends_
  eDriveAccess access_ = DRIVE_ACCESS_AUTO;           // current_'s path
  std::optional<cTOCTrack> track_;
  cTOCRef toc_;
  int32_t trackLength_ = 0;
  int32_t sampleOffset_ = 0;
  // The stream of the track as bytes of the sectors from block firstLba_ on: it runs from
  // skip_ (the offset's part of a sector) to end_; the sectors before fetch_ are fetched.
  int32_t firstLba_ = 0;
  int32_t skip_ = 0;
  int64_t end_ = 0;
  int64_t fetch_ = 0;
  std::unique_ptr<cdTestAndCopy> testAndCopy_;
  std::array<uint8_t, kBufferBytes> buffer_{};
  int32_t bufferPos_ = 0;
  int32_t bufferFill_ = 0;
  WAVEFORMATEX format_;
  int32_t readErrorLba_ = -1;
  int32_t readRetries_ = 0;
  DriveFailure readFailure_;  // of readErrorLba_
  DriveFailure tocFailure_;
  DriveFailure lastFailure_;  // of the last ReadWithRetries that failed
};

}  // namespace corvane
