// The Monkey's Audio compression library: the five calls through which an encoder writes
// a .ape file (file version 3990) while PCM arrives, without knowing its length up front.
// Not thread-safe per handle; separate handles are independent.
#pragma once

#include <cstdint>

#include "platform/WaveFormat.h"

namespace corvane {

// An open compressor; 0 when none.
using APE_COMPRESS_HANDLE = void*;

// Results of the calls. Codes are this library's own.
enum : int32_t {
  APE_OK = 0,
  APE_ERROR_BAD_ARGUMENT = 1,     // a null handle, pointer or name, or a negative count
  APE_ERROR_UNSUPPORTED = 2,      // not 8/16/24-bit PCM, not 1 or 2 channels, bad alignment
  APE_ERROR_WRONG_STATE = 3,      // started twice, data before start or after finish
  APE_ERROR_CREATE_FILE = 4,      // the output file cannot be created
  APE_ERROR_WRITE_FILE = 5,       // writing the output failed; whole frames before it stay
  APE_ERROR_UNREPRESENTABLE = 6,  // the signal or the file size exceeds what the format holds
  APE_ERROR_OUT_OF_MEMORY = 7,
  APE_ERROR_PARTIAL_BLOCK = 8,  // bytes of an incomplete sample frame were left at finish
};

extern "C" {

// A new compressor, or 0; *pErrorCode (when given) is APE_OK on success.
APE_COMPRESS_HANDLE c_APECompress_Create(int32_t* pErrorCode);

// Creates (or truncates) the output and writes its head. nMaxAudioBytes -1 leaves the length
// open. nCompressionLevel 1000, 2000, 3000, 4000 or 5000; any other value means 2000.
// pHeaderData/nHeaderBytes: a WAV header to store, or 0 and -1 for none.
int32_t c_APECompress_Start(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename,
                            const WAVEFORMATEX* pwfeInput, int32_t nMaxAudioBytes,
                            int32_t nCompressionLevel, const void* pHeaderData,
                            int32_t nHeaderBytes);

// Takes interleaved PCM in the started format, any number of bytes; frames are written to
// the file as they fill.
int32_t c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, const uint8_t* pData,
                              int32_t nBytes);

// Writes the last frame, the terminating data (the first nWAVTerminatingBytes of which
// belong to the WAV), the header and the seek table, and closes the file.
int32_t c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, const uint8_t* pTerminatingData,
                             int32_t nTerminatingBytes, int32_t nWAVTerminatingBytes);

// Releases the compressor; a file not finished is closed as it stands.
void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress);

}  // extern "C"

}  // namespace corvane
