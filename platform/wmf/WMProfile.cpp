/*
 * Holds an ordered list of stream configurations, to be read back by index. AddStream stores its
 * own copy of what it is given, so later changes to the caller's object do not reach the profile.
 * GetStream hands out the stored object itself with a reference added, which the caller must
 * release.
 */
#include "platform/wmf/WMProfile.h"

#include <algorithm>

#include "platform/wmf/WMStreamConfig.h"

namespace corvane {

namespace platform::wmf {

namespace {
constexpr uint32_t kVersions[] = {WMT_VER_4_0, WMT_VER_7_0, WMT_VER_8_0, WMT_VER_9_0};
}

HRESULT WMProfile::Create(uint32_t version, IWMProfile** ppProfile) {
  if (!ppProfile) return E_POINTER;
  *ppProfile = nullptr;
  // The version is only checked against the list; the new profile does not keep it.
  if (std::find(std::begin(kVersions), std::end(kVersions), version) == std::end(kVersions))
    return E_INVALIDARG;
  *ppProfile = new WMProfile();
  return S_OK;
}

HRESULT WMProfile::QueryInterface(const GUID& riid, void** ppv) {
  return AnswerFrom(riid, ppv,
                    {{IID_IUnknown, static_cast<IWMProfile*>(this)},
                     {IID_IWMProfile, static_cast<IWMProfile*>(this)}});
}

HRESULT WMProfile::AddStream(IWMStreamConfig* pConfig) {
  if (!pConfig) return E_POINTER;
  uint16_t number = 0;
  if (HRESULT hr = pConfig->GetStreamNumber(&number); FAILED(hr)) return hr;
  // 0 is the number of a stream whose number was never set, so SetStreamNumber has to come before
  // AddStream.
  if (number == 0) return E_INVALIDARG;
  // Stream numbers are unique within a profile: with 1 and 2 held, another 2 is refused and 3 is
  // taken.
  for (const auto& s : streams_) {
    uint16_t taken = 0;
    s->GetStreamNumber(&taken);
    if (taken == number) return E_INVALIDARG;
  }
  WMRef<IWMStreamConfig> copy;
  // The copy is made before the list is touched, so a configuration that cannot be read leaves the
  // profile unchanged.
  if (HRESULT hr = WMStreamConfig::CopyOf(pConfig, copy.Put()); FAILED(hr)) return hr;
  streams_.push_back(std::move(copy));
  return S_OK;
}

HRESULT WMProfile::GetStreamCount(uint32_t* pcStreams) {
  if (!pcStreams) return E_POINTER;
  *pcStreams = uint32_t(streams_.size());
  return S_OK;
}

HRESULT WMProfile::GetStream(uint32_t dwStreamIndex, IWMStreamConfig** ppConfig) {
  if (!ppConfig) return E_POINTER;
  *ppConfig = nullptr;
  if (dwStreamIndex >= streams_.size()) return E_INVALIDARG;
  *ppConfig = streams_[dwStreamIndex].Get();
  (*ppConfig)->AddRef();
  return S_OK;
}

}  // namespace platform::wmf

}  // namespace corvane
