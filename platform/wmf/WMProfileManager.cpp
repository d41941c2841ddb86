/*
 * Answers questions about the codec table by media type, codec index and format index, and creates
 * empty profiles. CodecsOf turns the media type into a list of rows, the two Lookup functions
 * check the indexes against it, and the public methods build their answer from the row found.
 * Names and descriptions leave through TextOut, while stream configurations are made new from the
 * row by WMStreamConfig. The manager keeps no state between calls.
 */
#include "platform/wmf/WMProfileManager.h"

#include <algorithm>

#include "platform/wmf/WMACodecTable.h"
#include "platform/wmf/WMProfile.h"
#include "platform/wmf/WMStreamConfig.h"
#include "platform/wmf/WideText.h"

namespace corvane {

namespace platform::wmf {

namespace {

// Audio is the one media type with codecs here; video has none.
HRESULT CodecsOf(const GUID& type, std::span<const WMACodecRow>* codecs) {
  if (type == WMMEDIATYPE_Audio) {
    *codecs = WMACodecs();
    return S_OK;
  }
  // Video succeeds with an empty list, so GetCodecInfoCount reports 0 codecs, while Lookup refuses
  // even index 0 because 0 >= 0.
  if (type == WMMEDIATYPE_Video) {
    *codecs = {};
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT Lookup(const GUID& type, uint32_t codec, const WMACodecRow** row) {
  std::span<const WMACodecRow> codecs;
  if (HRESULT hr = CodecsOf(type, &codecs); FAILED(hr)) return hr;
  if (codec >= codecs.size()) return E_INVALIDARG;
  *row = &codecs[codec];
  return S_OK;
}

// The codec index is checked first, as the format index only has meaning within that codec's row.
// When the format is refused, row has already been set, so callers go by the result and not by the
// pointers.
HRESULT Lookup(const GUID& type, uint32_t codec, uint32_t format, const WMACodecRow** row,
               const WMAFormatRow** formatRow) {
  if (HRESULT hr = Lookup(type, codec, row); FAILED(hr)) return hr;
  if (format >= (*row)->formats.size()) return E_INVALIDARG;
  *formatRow = &(*row)->formats[format];
  return S_OK;
}

// Text out the runtime's way: the length it needs with no buffer, else the text and its NUL.
HRESULT TextOut(const std::string& text, WCHAR* buffer, uint32_t* pcch) {
  if (!pcch) return E_POINTER;
  std::u16string wide = WideFromUtf8(text);
  // Lengths count UTF-16 units with the NUL: "WMA" needs 4, so a buffer of 3 is refused and pcch
  // is set to 4 for the next try.
  uint32_t need = uint32_t(wide.size() + 1);
  if (!buffer) {
    *pcch = need;
    return S_OK;
  }
  if (*pcch < need) {
    *pcch = need;
    return ASF_E_BUFFERTOOSMALL;
  }
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  *pcch = need;
  return S_OK;
}

}  // namespace

HRESULT WMProfileManager::QueryInterface(const GUID& riid, void** ppv) {
  // Each pointer is cast to its interface before it is stored as void*, since the bases lie at
  // different places in the object and a void* can no longer be adjusted. IUnknown is answered
  // through IWMProfileManager alone, which gives the object one identity whichever interface is
  // asked.
  auto* codecInfo = static_cast<IWMCodecInfo2*>(this);
  return AnswerFrom(riid, ppv,
                    {{IID_IUnknown, static_cast<IWMProfileManager*>(this)},
                     {IID_IWMProfileManager, static_cast<IWMProfileManager*>(this)},
                     {IID_IWMCodecInfo, static_cast<IWMCodecInfo*>(codecInfo)},
                     {IID_IWMCodecInfo2, codecInfo}});
}

HRESULT WMProfileManager::CreateEmptyProfile(uint32_t dwVersion, IWMProfile** ppProfile) {
  return WMProfile::Create(dwVersion, ppProfile);
}

HRESULT WMProfileManager::GetCodecInfoCount(const GUID& guidType, uint32_t* pcCodecs) {
  if (!pcCodecs) return E_POINTER;
  std::span<const WMACodecRow> codecs;
  if (HRESULT hr = CodecsOf(guidType, &codecs); FAILED(hr)) return hr;
  *pcCodecs = uint32_t(codecs.size());
  return S_OK;
}

HRESULT WMProfileManager::GetCodecFormatCount(const GUID& guidType, uint32_t dwCodecIndex,
                                              uint32_t* pcFormat) {
  if (!pcFormat) return E_POINTER;
  const WMACodecRow* codec = nullptr;
  if (HRESULT hr = Lookup(guidType, dwCodecIndex, &codec); FAILED(hr)) return hr;
  *pcFormat = uint32_t(codec->formats.size());
  return S_OK;
}

HRESULT WMProfileManager::GetCodecFormat(const GUID& guidType, uint32_t dwCodecIndex,
                                         uint32_t dwFormatIndex,
                                         IWMStreamConfig** ppIStreamConfig) {
  if (!ppIStreamConfig) return E_POINTER;
  *ppIStreamConfig = nullptr;
  const WMACodecRow* codec = nullptr;
  const WMAFormatRow* format = nullptr;
  if (HRESULT hr = Lookup(guidType, dwCodecIndex, dwFormatIndex, &codec, &format); FAILED(hr))
    return hr;
  return WMStreamConfig::Create(*codec, *format, ppIStreamConfig);
}

HRESULT WMProfileManager::GetCodecName(const GUID& guidType, uint32_t dwCodecIndex, WCHAR* wszName,
                                       uint32_t* pcchName) {
  const WMACodecRow* codec = nullptr;
  if (HRESULT hr = Lookup(guidType, dwCodecIndex, &codec); FAILED(hr)) return hr;
  // TextOut checks pcchName, so a bad index is reported ahead of a null length pointer.
  return TextOut(codec->name, wszName, pcchName);
}

// Each successful call with ppIStreamConfig set creates a new configuration, and that includes the
// call that only asks for the text length. A caller that passes it both times owns two objects to
// release.
HRESULT WMProfileManager::GetCodecFormatDesc(const GUID& guidType, uint32_t dwCodecIndex,
                                             uint32_t dwFormatIndex,
                                             IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                                             uint32_t* pcchDesc) {
  if (ppIStreamConfig) *ppIStreamConfig = nullptr;
  const WMACodecRow* codec = nullptr;
  const WMAFormatRow* format = nullptr;
  if (HRESULT hr = Lookup(guidType, dwCodecIndex, dwFormatIndex, &codec, &format); FAILED(hr))
    return hr;
  // The text goes first, so a buffer that is too small returns before a configuration is created
  // and leaves the out pointer null.
  if (HRESULT hr = TextOut(WMAFormatDescription(*format), wszDesc, pcchDesc); FAILED(hr)) return hr;
  return ppIStreamConfig ? WMStreamConfig::Create(*codec, *format, ppIStreamConfig) : S_OK;
}

}  // namespace platform::wmf

}  // namespace corvane
