// A sample buffer of the writer: room for a fixed number of bytes, of which Length count.
#pragma once

#include <memory>

#include "platform/wmf/WMObject.h"

namespace corvane {

namespace platform::wmf {

class NSSBuffer final : public WMObject<INSSBuffer> {
 public:
  // A buffer of maxSize bytes, all of them counted; E_OUTOFMEMORY when there is no room.
  static HRESULT Create(uint32_t maxSize, INSSBuffer** ppBuffer);

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  HRESULT GetLength(uint32_t* pdwLength) override;
  HRESULT SetLength(uint32_t dwLength) override;
  HRESULT GetMaxSize(uint32_t* pdwMaxSize) override;
  HRESULT GetBuffer(uint8_t** ppdwBuffer) override;
  HRESULT GetBufferAndLength(uint8_t** ppdwBuffer, uint32_t* pdwLength) override;

 private:
  NSSBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t maxSize);

  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t maxSize_;
  uint32_t length_;
};

}  // namespace platform::wmf

}  // namespace corvane
