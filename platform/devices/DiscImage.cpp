/*
 * Attaches CUE sheets as virtual drives, detaches them, finds the drive that reads a file, and
 * builds new images. The work is done by VirtualDrive, the drive table and ImageBuilder; here
 * their exceptions and failure answers become Error with a code for each kind of failure.
 */
#include "corvane/DiscImage.h"

#include <cctype>

#include "platform/devices/DeviceIo.h"
#include "platform/devices/DriveTable.h"
#include "platform/devices/ImageBuilder.h"
#include "platform/devices/VirtualDrive.h"

namespace corvane {

char AttachDiscImage(const std::string& cuePath, char letter) {
  std::shared_ptr<platform::VirtualDrive> drive;
  try {
    drive = platform::VirtualDrive::FromCueSheet(cuePath);
  } catch (const platform::CueSheet::Error& e) {
    throw Error(kErrorBadDiscImage, e.what());
  }
  // Letter 0 leaves the choice to the drive table, so a failure then means that none was free.
  char used = platform::AttachDrive(drive, letter);
  if (!used) {
    if (!letter) throw Error(kErrorDriveLetter, "no drive letter is free for " + cuePath);
    throw Error(kErrorDriveLetter,
                std::string("drive letter ") + letter + ": is taken or is no letter from B to Z");
  }
  return used;
}

void DetachDiscImage(char letter) {
  // The cast gives null for a drive of another kind, so only attached images can be detached.
  auto drive = std::dynamic_pointer_cast<platform::VirtualDrive>(platform::FindDrive(letter));
  if (!drive || !platform::DetachDrive(letter))
    throw Error(kErrorNotAttached, std::string("no disc image is attached at ") +
                                       char(std::toupper(static_cast<unsigned char>(letter))) +
                                       ":");
}

char DriveHoldingFile(const std::string& path) {
  return DriveOfFile(path.c_str());
}

void CreateDiscImage(const std::string& cuePath, const std::vector<std::string>& wavPaths,
                     const std::string& dataPath) {
  try {
    platform::ImageBuilder builder(cuePath);
    // The data track, if any, goes in before the audio tracks, which keep the order of wavPaths.
    if (!dataPath.empty()) builder.AddDataTrack(dataPath);
    for (const std::string& wav : wavPaths) builder.AddAudioTrack(wav);
    builder.Write();
  } catch (const std::runtime_error& e) {
    throw Error(kErrorImageBuild, e.what());
  }
}

}  // namespace corvane
