// A profile: the streams a file will carry, each a copy of the configuration added.
#pragma once

#include <vector>

#include "platform/wmf/WMObject.h"
#include "platform/wmf/WMRef.h"

namespace corvane {

namespace platform::wmf {

class WMProfile final : public WMObject<IWMProfile> {
 public:
  // An empty profile of a known version (WMT_VER_4_0 to WMT_VER_9_0).
  static HRESULT Create(uint32_t version, IWMProfile** ppProfile);

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  HRESULT AddStream(IWMStreamConfig* pConfig) override;
  HRESULT GetStreamCount(uint32_t* pcStreams) override;
  HRESULT GetStream(uint32_t dwStreamIndex, IWMStreamConfig** ppConfig) override;

 private:
  WMProfile() = default;

  std::vector<WMRef<IWMStreamConfig>> streams_;
};

}  // namespace platform::wmf

}  // namespace corvane
