#include "source/DecAudioCD.h"

#include <charconv>

#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"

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
  strm_->CloseSource();
}

int32_t DecAudioCD::OpenSource(const std::string& Source) {
  // Plain decimal digits only: the rip job passes the decimal text of the track number.
  unsigned number = 0;
  auto [end, error] = std::from_chars(Source.data(), Source.data() + Source.size(), number);
  if (error != std::errc() || end != Source.data() + Source.size() || number > 255)
    throw corvane::Error(corvane::ERR_TRACK_TEXT,
                         "Not a track number from 0 to 255: \"" + Source + "\"");
  switch (manager_->SelectTrack(uint8_t(number))) {
    case 0:
      return STRM_OK;
    case CDMANAGER_DATA_TRACK:
      return STRM_DATA_TRACK;
    default:
      return STRM_OPEN_FAILED;
  }
}

}  // namespace corvane
