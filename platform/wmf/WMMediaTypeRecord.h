// A media type held by value: the record and its own copy of the format block, handed out
// and taken in the size-then-buffer way of GetMediaType and SetMediaType.
#pragma once

#include <optional>
#include <vector>

#include "platform/wmf/WMFormat.h"

namespace corvane {

namespace platform::wmf {

class WMMediaTypeRecord {
 public:
  // An audio type whose format block is `wave` followed by `extra` (wave.cbSize bytes).
  static WMMediaTypeRecord Audio(const GUID& subtype, const WAVEFORMATEX& wave,
                                 const std::vector<uint8_t>& extra, bool fixedSizeSamples);

  HRESULT Get(WM_MEDIA_TYPE* pType, uint32_t* pcbType) const;
  HRESULT Set(const WM_MEDIA_TYPE* pType);
  // Reads the type of any media properties object.
  static HRESULT Read(IWMMediaProps* props, WMMediaTypeRecord* out);

  const GUID& MajorType() const { return type_.majortype; }
  const GUID& SubType() const { return type_.subtype; }
  // The format block as a wave format, when it is one.
  std::optional<WAVEFORMATEX> Wave() const;
  const std::vector<uint8_t>& Format() const { return format_; }

 private:
  WM_MEDIA_TYPE type_{};  // pbFormat is left null here; handed-out copies point at theirs
  std::vector<uint8_t> format_;
};

}  // namespace platform::wmf

}  // namespace corvane
