/*
 * Implements a sample as one heap block whose capacity is fixed at creation and a separate count
 * of the bytes in use. Callers fill the block through the raw pointer and then set the count; the
 * object keeps ownership of the memory.
 */
#include "platform/wmf/NSSBuffer.h"

#include <new>

namespace corvane {

namespace platform::wmf {

NSSBuffer::NSSBuffer(std::unique_ptr<uint8_t[]> bytes, uint32_t maxSize)
    : bytes_(std::move(bytes)), maxSize_(maxSize), length_(maxSize) {}

HRESULT NSSBuffer::Create(uint32_t maxSize, INSSBuffer** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  if (maxSize == 0) return E_INVALIDARG;
  // The nothrow form yields null instead of throwing, so failure can be returned as a code. The
  // bytes hold no defined values until written.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[maxSize]);
  if (!bytes) return E_OUTOFMEMORY;
  *ppBuffer = new NSSBuffer(std::move(bytes), maxSize);
  return S_OK;
}

HRESULT NSSBuffer::QueryInterface(const GUID& riid, void** ppv) {
  return AnswerFrom(riid, ppv,
                    {{IID_IUnknown, static_cast<INSSBuffer*>(this)},
                     {IID_INSSBuffer, static_cast<INSSBuffer*>(this)}});
}

HRESULT NSSBuffer::GetLength(uint32_t* pdwLength) {
  if (!pdwLength) return E_POINTER;
  *pdwLength = length_;
  return S_OK;
}

HRESULT NSSBuffer::SetLength(uint32_t dwLength) {
  // A refused length leaves the old one standing; zero is accepted.
  if (dwLength > maxSize_) return E_INVALIDARG;
  length_ = dwLength;
  return S_OK;
}

HRESULT NSSBuffer::GetMaxSize(uint32_t* pdwMaxSize) {
  if (!pdwMaxSize) return E_POINTER;
  *pdwMaxSize = maxSize_;
  return S_OK;
}

HRESULT NSSBuffer::GetBuffer(uint8_t** ppdwBuffer) {
  if (!ppdwBuffer) return E_POINTER;
  *ppdwBuffer = bytes_.get();
  return S_OK;
}

HRESULT NSSBuffer::GetBufferAndLength(uint8_t** ppdwBuffer, uint32_t* pdwLength) {
  if (!ppdwBuffer || !pdwLength) return E_POINTER;
  *ppdwBuffer = bytes_.get();
  *pdwLength = length_;
  return S_OK;
}

}  // namespace platform::wmf

}  // namespace corvane
