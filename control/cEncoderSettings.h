// The ripper control's encoder settings: public values, their zeros filled in, mapped onto
// the properties of the encoder objects, which keep them. The control keeps none.
#pragma once

#include <cstdint>
#include <string>

#include "control/cCorvaneImpl.h"

namespace corvane {

class cEncoderSettings {
 public:
  // corvane::Error (ERR_NOT_INIT) when the control has no encoders.
  explicit cEncoderSettings(cCorvane::Impl& control);

  void SetMP3(const MP3_Properties& properties);
  void SetAPE(int32_t level);
  // Zero fields are replaced in `properties` itself.
  void SetWAV(WAV_Properties& properties);
  void SetACM(const std::string& tag, const std::string& format);
  void SetOGG(const OGG_Properties& properties);
  bool OGGBitrateRange(int32_t& lowest, int32_t& highest);
  bool SetWMA(const WMA_Properties& properties);

 private:
  cCorvane::Impl& control_;
};

}  // namespace corvane
