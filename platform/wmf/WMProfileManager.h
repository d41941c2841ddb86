// The profile manager, which also answers as the codec information of this machine: the
// rows of the codec table, their names and format descriptions.
#pragma once

#include "platform/wmf/WMObject.h"

namespace corvane {

namespace platform::wmf {

class WMProfileManager final : public WMObject<IWMProfileManager, IWMCodecInfo2> {
 public:
  static IWMProfileManager* Create() { return new WMProfileManager; }

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  HRESULT CreateEmptyProfile(uint32_t dwVersion, IWMProfile** ppProfile) override;
  HRESULT GetCodecInfoCount(const GUID& guidType, uint32_t* pcCodecs) override;
  HRESULT GetCodecFormatCount(const GUID& guidType, uint32_t dwCodecIndex,
                              uint32_t* pcFormat) override;
  HRESULT GetCodecFormat(const GUID& guidType, uint32_t dwCodecIndex, uint32_t dwFormatIndex,
                         IWMStreamConfig** ppIStreamConfig) override;
  HRESULT GetCodecName(const GUID& guidType, uint32_t dwCodecIndex, WCHAR* wszName,
                       uint32_t* pcchName) override;
  HRESULT GetCodecFormatDesc(const GUID& guidType, uint32_t dwCodecIndex, uint32_t dwFormatIndex,
                             IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                             uint32_t* pcchDesc) override;

 private:
  WMProfileManager() = default;
};

}  // namespace platform::wmf

}  // namespace corvane
