/*
 * Sets up the drive manager behind both source interfaces and turns its track selection answers
 * into stream codes.
 */
#include "source/DecAudioCD.h"

#include <cstdint>

namespace corvane {

DecAudioCD::DecAudioCD() : DecAudioCD(cdManager::DefaultBackends()) {}

DecAudioCD::DecAudioCD(eDriveAccess access) : DecAudioCD(cdManager::DefaultBackends(access)) {}

DecAudioCD::DecAudioCD(std::vector<cdManager::Backend> candidates)
    : manager_(std::make_unique<cdManager>(std::move(candidates))) {
  strm_ = manager_.get();
  inf_ = manager_.get();
  manager_->InitManager(false);
}

DecAudioCD::~DecAudioCD() {
  // Runs while manager_ still exists, as members are destroyed after this body.
  strm_->CloseSource();
}

int32_t DecAudioCD::OpenSource(int32_t Source) {
  // Checked before narrowing: 256 would become 0 and select the hidden track.
  if (Source < 0 || Source > UINT8_MAX) return STRM_OPEN_FAILED;
  switch (manager_->SelectTrack(uint8_t(Source))) {
    case 0:
      return STRM_OK;
    case CDMANAGER_DATA_TRACK:
      return STRM_DATA_TRACK;
    default:
      return STRM_OPEN_FAILED;
  }
}

}  // namespace corvane
