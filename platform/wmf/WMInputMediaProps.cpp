#include "platform/wmf/WMInputMediaProps.h"

namespace corvane {

namespace platform::wmf {

IWMInputMediaProps* WMInputMediaProps::Create(WMMediaTypeRecord type) {
  return new WMInputMediaProps(std::move(type));
}

HRESULT WMInputMediaProps::QueryInterface(const GUID& riid, void** ppv) {
  auto* self = static_cast<IWMInputMediaProps*>(this);
  return AnswerFrom(
      riid, ppv, {{IID_IUnknown, self}, {IID_IWMMediaProps, self}, {IID_IWMInputMediaProps, self}});
}

HRESULT WMInputMediaProps::GetType(GUID* pguidType) {
  if (!pguidType) return E_POINTER;
  *pguidType = type_.MajorType();
  return S_OK;
}

HRESULT WMInputMediaProps::GetMediaType(WM_MEDIA_TYPE* pType, uint32_t* pcbType) {
  return type_.Get(pType, pcbType);
}

// Any audio type is taken here; the writer judges it when it is set as its input.
HRESULT WMInputMediaProps::SetMediaType(const WM_MEDIA_TYPE* pType) {
  return type_.Set(pType);
}

}  // namespace platform::wmf

}  // namespace corvane
