/*
 * Routes the creation of profile managers and writers through a replaceable table of function
 * pointers. The public functions look up the table on each call, so a replaced entry takes effect
 * from the next one.
 */
#include "platform/wmf/WMFormat.h"

#include "platform/wmf/WMProfileManager.h"
#include "platform/wmf/WMWriter.h"

namespace corvane {

namespace {

HRESULT CreateProfileManager(IWMProfileManager** ppProfileManager) {
  if (!ppProfileManager) return E_POINTER;
  *ppProfileManager = platform::wmf::WMProfileManager::Create();
  return S_OK;
}

HRESULT CreateWriter(IUnknown*, IWMWriter** ppWriter) {
  if (!ppWriter) return E_POINTER;
  *ppWriter = platform::wmf::WMWriter::Create();
  return S_OK;
}

}  // namespace

const WMRuntimeEntries& WMRuntimeDefaults() {
  static const WMRuntimeEntries defaults{CreateProfileManager, CreateWriter};
  return defaults;
}

WMRuntimeEntries& WMRuntime() {
  // Copied from the defaults on first use, so changing this table leaves them intact for
  // restoring.
  static WMRuntimeEntries entries = WMRuntimeDefaults();
  return entries;
}

HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager) {
  return WMRuntime().CreateProfileManager(ppProfileManager);
}

HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter) {
  return WMRuntime().CreateWriter(pUnkCert, ppWriter);
}

}  // namespace corvane
