// The ripper control's format lists: the Windows Media Audio codecs and formats of its WMA
// encoder, and the compression manager's codecs and formats through the catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/cCorvaneImpl.h"
#include "encoders/EncWMA.h"

namespace corvane {

class cFormatLists {
 public:
  // corvane::Error (ERR_NOT_INIT) when the control has no encoders.
  explicit cFormatLists(cCorvane::Impl& control);

  int32_t WMACodecsX();
  std::string WMACodecXVal(int32_t index);
  std::vector<std::string> WMACodecs();
  int32_t WMACodecsFormatsX(int32_t codec);
  std::string WMACodecFormatXVal(int32_t codec, int32_t format);
  std::vector<std::string> WMACodecFormats(int32_t codec);

  // Events are raised once the answer is known: a handler may rebuild the catalogue.
  int32_t GetTags(int32_t formatTag, int32_t samplesPerSec, int32_t channels, int32_t bitsPerSample,
                  eTagsMode mode);
  std::string GetTagInfo(const std::string& prefix);
  int32_t GetFormatsByTag(const std::string& prefix);

 private:
  EncWMA& Wma();

  cCorvane::Impl& control_;
};

}  // namespace corvane
