// One input format the writer offers, or the one chosen for its input.
#pragma once

#include "platform/wmf/WMMediaTypeRecord.h"
#include "platform/wmf/WMObject.h"

namespace corvane {

namespace platform::wmf {

class WMInputMediaProps final : public WMObject<IWMInputMediaProps> {
 public:
  static IWMInputMediaProps* Create(WMMediaTypeRecord type);

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, uint32_t* pcbType) override;
  HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) override;

 private:
  explicit WMInputMediaProps(WMMediaTypeRecord type) : type_(std::move(type)) {}

  WMMediaTypeRecord type_;
};

}  // namespace platform::wmf

}  // namespace corvane
