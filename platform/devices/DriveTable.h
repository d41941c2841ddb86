// The drive letters: optical drives in kernel order (sr0 = D:, sr1 = E: ...), then attached
// drives (disc images, test devices) on the next free letters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/Drive.h"

namespace corvane {

namespace platform {

// The drive behind an upper- or lower-case letter; nullptr when the letter names none.
std::shared_ptr<Drive> FindDrive(char letter);
// Attaches a drive at `letter`, or at the next free letter from D: when it is 0. Answers
// the letter used, or 0 when the letter is taken or none is free.
char AttachDrive(std::shared_ptr<Drive> drive, char letter = 0);
// Detaches an attached drive; false when the letter names no attached drive.
bool DetachDrive(char letter);
// Letters of all drives, in order.
std::vector<char> DriveLetters();
// Finds the machine's optical drives again, as the srN entries of root/dev (a test points
// root at a folder of its own). They take the free letters from D: in kernel order;
// attached drives keep theirs. The first call of any of the above scans "/" by itself.
void RescanOpticalDrives(const std::string& root = "/");
// The root the machine's drives were last found under: "/" unless a test moved it.
std::string MachineRoot();

}  // namespace platform

}  // namespace corvane
