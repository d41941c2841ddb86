/*
 * Writes an empty BIN file of the disc's full length and a CUE sheet describing its tracks,
 * attaches the pair as a drive, and detaches it on destruction.
 */
#include "TocDisc.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "corvane/DiscImage.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

namespace testutil {

std::string CueTime(int32_t lba) {
  // Unlike a disc's own addresses, these carry no 150-frame offset: block 13350 is 02:58:00.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", lba / 4500, lba / 75 % 60, lba % 75);
  return text;
}

TocDisc::TocDisc(const std::vector<TocTrack>& tracks, int32_t leadout)
    : tracks_(tracks), leadout_(leadout) {
  std::string bin = dir_.File("disc.bin");
  std::ofstream(bin).close();
  // Growing the file sets where the lead-out falls, as the sheet names only track starts.
  std::filesystem::resize_file(bin, uint64_t(leadout) * 2352);
  std::ofstream cue(dir_.File("disc.cue"));
  cue << "FILE \"disc.bin\" BINARY\n";
  for (size_t i = 0; i < tracks.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", i + 1);
    cue << "  TRACK " << number << (tracks[i].data ? " MODE1/2352\n" : " AUDIO\n");
    if (i == 0 && tracks[i].start > 0) cue << "    INDEX 00 00:00:00\n";
    cue << "    INDEX 01 " << CueTime(tracks[i].start) << "\n";
  }
  // Closed before attaching, so that the buffered sheet is on disk when it is read.
  cue.close();
  letter_ = AttachDiscImage(dir_.File("disc.cue"));
}

TocDisc::~TocDisc() {
  DetachDiscImage(letter_);
}

uint8_t TocDisc::TargetId() const {
  return std::dynamic_pointer_cast<platform::VirtualDrive>(platform::FindDrive(letter_))
      ->TargetId();
}

}  // namespace testutil

}  // namespace corvane
