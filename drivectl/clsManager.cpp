#include "drivectl/clsManager.h"

#include "drivectl/cCDROM.h"

namespace corvane {

namespace {

// The drive text's first character with a colon: only that character counts.
std::string DriveRoot(const std::string& sDrive) {
  return sDrive.substr(0, 1) + ":";
}

}  // namespace

bool clsManager::Init(bool blnForceASPI) {
  return cCDROM::Shared()->ChooseInterface(blnForceASPI);
}

void clsManager::Goodbye() {
  cCDROM::Shared()->Goodbye();
}

bool clsManager::IsCDVDDrive(const std::string& sDrive) {
  return cCDROM::Shared()->IsCDROM(DriveRoot(sDrive));
}

std::string clsManager::DrvChr2DrvID(const std::string& sDrive) {
  return cCDROM::Shared()->DrvIDFromDrvChr(DriveRoot(sDrive));
}

}  // namespace corvane
