/*
 * Exposes ApeCompressor through C functions that pass it around as an opaque handle. Create
 * allocates the object and Destroy deletes it; the calls between go through Guarded, which checks
 * the handle, forwards to the object and turns a failed allocation into an error code.
 */
#include "platform/mac/MACDll.h"

#include <new>

#include "platform/mac/ApeCompressor.h"

namespace corvane {

namespace {

using platform::mac::ApeCompressor;

// No exception crosses the library boundary; memory is the only thing that can run out.
template <typename Call>
int32_t Guarded(APE_COMPRESS_HANDLE handle, Call call) {
  // Only null is caught here. Any other handle is cast as it stands, so it must come from Create
  // and not have been destroyed.
  if (!handle) return APE_ERROR_BAD_ARGUMENT;
  try {
    return call(*static_cast<ApeCompressor*>(handle));
  } catch (const std::bad_alloc&) {
    return APE_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace

extern "C" {

APE_COMPRESS_HANDLE c_APECompress_Create(int32_t* pErrorCode) {
  ApeCompressor* compressor = new (std::nothrow) ApeCompressor();
  // The nothrow form yields null when memory runs out, so the failure shows in both the code and
  // the returned handle.
  if (pErrorCode) *pErrorCode = compressor ? APE_OK : APE_ERROR_OUT_OF_MEMORY;
  return compressor;
}

int32_t c_APECompress_Start(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename,
                            const WAVEFORMATEX* pwfeInput, int32_t nMaxAudioBytes,
                            int32_t nCompressionLevel, const void* pHeaderData,
                            int32_t nHeaderBytes) {
  // Capturing by reference works because Guarded runs the lambda before it returns.
  return Guarded(hAPECompress, [&](ApeCompressor& c) {
    return c.Start(pOutputFilename, pwfeInput, nMaxAudioBytes, nCompressionLevel, pHeaderData,
                   nHeaderBytes);
  });
}

int32_t c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, const uint8_t* pData,
                              int32_t nBytes) {
  return Guarded(hAPECompress, [&](ApeCompressor& c) { return c.AddData(pData, nBytes); });
}

int32_t c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, const uint8_t* pTerminatingData,
                             int32_t nTerminatingBytes, int32_t nWAVTerminatingBytes) {
  return Guarded(hAPECompress, [&](ApeCompressor& c) {
    return c.Finish(pTerminatingData, nTerminatingBytes, nWAVTerminatingBytes);
  });
}

void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress) {
  // Deleting a null handle does nothing.
  delete static_cast<ApeCompressor*>(hAPECompress);
}

}  // extern "C"

}  // namespace corvane
