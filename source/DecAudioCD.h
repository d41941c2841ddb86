// The CD audio source: the drive-side requests the ripper control needs, and the PCM of one
// track through the stream interfaces. Almost everything goes to its drive manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/cTOC.h"
#include "cdrom/cdManager.h"
#include "source/StrmTags.h"
#include "source/cSoundInf.h"
#include "source/cSoundSTRM.h"

namespace corvane {

class DecAudioCD : public cSoundSTRM, public cSoundInf {
 public:
  // Chooses the drive access path now, from the platform's backends or the ones given.
  DecAudioCD();
  // With `access` other than DRIVE_ACCESS_AUTO, that path alone.
  explicit DecAudioCD(eDriveAccess access);
  explicit DecAudioCD(std::vector<cdManager::Backend> candidates);
  ~DecAudioCD() override;
  DecAudioCD(const DecAudioCD&) = delete;
  DecAudioCD& operator=(const DecAudioCD&) = delete;

  // The path chosen; DRIVE_ACCESS_AUTO when none found a drive.
  eDriveAccess Access() const { return manager_->Access(); }
  int32_t DeviceCount() { return manager_->DeviceCount(); }
  std::string DeviceName(int32_t index) { return manager_->DeviceName(index); }
  std::string DeviceChar(int32_t index) { return manager_->DeviceChar(index); }
  bool SelectDevice(int32_t index) { return manager_->SelectDevice(index); }
  // Read from the disc anew each time; nullptr when it cannot be read.
  cTOCRef toc() { return manager_->GetTOC(); }
  bool DiscPresent() { return manager_->IsDiscPresent(); }
  bool OpenCD() { return manager_->OpenCD(); }
  bool CloseCD() { return manager_->CloseCD(); }
  // The block address of the sector that could not be read; -1 while none failed.
  int32_t ReadErrorSector() const { return manager_->ReadErrorSector(); }
  // Failed reads of the current track that were tried again.
  int32_t ReadRetries() const { return manager_->ReadRetries(); }
  // Why the drive failed the read at ReadErrorSector ("the drive's tray is open"); empty
  // while none failed or when the drive cannot tell.
  const std::string& ReadFailureText() const { return manager_->ReadFailure().text; }
  // Why the drive could not read the table of contents when the last OpenSource (or toc)
  // read it; empty when it read.
  const std::string& TOCFailureText() const { return manager_->TOCFailure().text; }
  // What the disc says of itself, read afresh each time; the manager's codes and answers.
  int32_t ReadCDText(cCDText& text) { return manager_->ReadCDText(text); }
  int32_t ReadMCN(std::string& mcn) { return manager_->ReadMCN(mcn); }
  int32_t ReadISRC(uint8_t track, std::string& isrc) { return manager_->ReadISRC(track, isrc); }
  int32_t Pregap(uint8_t track, int32_t& frames) { return manager_->Pregap(track, frames); }
  int32_t HiddenTrack(int32_t& frames) { return manager_->HiddenTrack(frames); }

  // The drive's read offset correction, in stereo samples, for the tracks opened from now on
  // (cdManager::ReadOffset).
  void ReadOffset(int32_t samples) { manager_->ReadOffset(samples); }
  // The open track's length in sectors, and the table it was opened from.
  int32_t TrackSectors() const { return manager_->TrackSectors(); }
  const cTOCRef& TrackTOC() const { return manager_->TrackTOC(); }
  // Test and copy of the open track (cdManager::BeginTest).
  void BeginTest(int32_t retries) { manager_->BeginTest(retries); }
  void BeginCopy() { manager_->BeginCopy(); }
  cdTestAndCopy::Outcome EndTestAndCopy() { return manager_->EndTestAndCopy(); }

  cSoundInf& info() override { return *this; }
  std::vector<std::string> Extensions() const override { return strm_->Extensions(); }
  bool EndOfStream() const override { return strm_->EndOfStream(); }
  bool Seekable() const override { return true; }
  const WAVEFORMATEX* WFXPointer() const override { return strm_->WFXPointer(); }
  // Source is the number of the track (0: the hidden track before track 1): STRM_OK,
  // STRM_DATA_TRACK for a track that holds data (its sectors are no audio), or
  // STRM_OPEN_FAILED when the track cannot be selected (a number outside 0 to 255 names
  // none).
  int32_t OpenSource(int32_t Source) override;
  int32_t CloseSource() override { return strm_->CloseSource(); }
  int32_t Read(void* pBuffer, int32_t cBytes, int32_t& cBytesRead) override {
    return strm_->Read(pBuffer, cBytes, cBytesRead);
  }
  int32_t SeekTo(int32_t Value, int32_t Mode) override { return strm_->SeekTo(Value, Mode); }

  const StrmTags* Tags() const override { return &tags_; }
  bool Force16Bit() const override { return true; }
  int32_t SampleRate() const override { return inf_->SampleRate(); }
  int16_t channels() const override { return inf_->channels(); }
  int16_t bitspersample() const override { return inf_->bitspersample(); }
  int32_t Bitrate() const override { return inf_->Bitrate(); }
  int32_t position() const override { return inf_->position(); }
  int32_t Duration() const override { return inf_->Duration(); }

 private:
  cSoundSTRM* strm_ = nullptr;
  cSoundInf* inf_ = nullptr;
  std::unique_ptr<cdManager> manager_;
  StrmTags tags_;
};

}  // namespace corvane
