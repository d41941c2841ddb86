// The PCM converter between a sound source and an encoder: reads the source in chunks of
// half a second, converts them through the compression manager into plain PCM of the
// source's rate and channels (8 or 16 bits), shows each chunk to an observer and hands the
// result out in whatever block size the caller asks for.
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/cCallback.h"
#include "platform/WaveFormat.h"
#include "platform/acm/Acm.h"
#include "source/cSoundSTRM.h"

namespace corvane {

class cPCM {
 public:
  cPCM() = default;
  ~cPCM();
  cPCM(const cPCM&) = delete;
  cPCM& operator=(const cPCM&) = delete;

  // True once the source has ended and every converted byte has been handed out, or a
  // conversion failed.
  bool EndOfStream() const;
  int32_t OutputSamplerate() const { return int32_t(output_format_.nSamplesPerSec); }
  int16_t OutputChannels() const { return int16_t(output_format_.nChannels); }
  int16_t OutputBitsPerSample() const { return int16_t(output_format_.wBitsPerSample); }

  // Fills pBuffer with cBytes converted bytes; cBytesReturned is below cBytes only when
  // the stream has ended. False (and nothing read) before any InitConversion, and false
  // (with the bytes converted before) once the compression manager refused a chunk: the
  // audio would have a hole, so nothing after it is handed out.
  bool GetSamples(void* pBuffer, int32_t cBytes, int32_t& cBytesReturned);
  bool CloseConverter();
  // Opens a conversion from the stream's format; false when the compression manager can
  // convert it to neither width or cannot size the buffers. The stream and the observer
  // must outlive the conversion.
  bool InitConversion(cSoundSTRM& stream, corvane::cCallback* DSPCallback, bool Force16Bit);

  // The source's answer that ended it (STRM_END, STRM_READ_ERROR ...); STRM_OK while it
  // goes on. Tells a medium that failed from a track that was read to its end.
  int32_t SourceEndCode() const { return source_end_code_; }
  // The compression manager's answer to the chunk it could not convert; 0 while none
  // failed. Cleared by InitConversion and CloseConverter.
  int32_t ConversionFailure() const { return conversion_failure_; }

 private:
  bool Refill();
  int32_t Convert(int32_t byteCount, bool last);
  void Deliver();
  bool OpenStream();
  void CloseStream();

  WAVEFORMATEX source_format_{};
  WAVEFORMATEX output_format_{};
  HACMSTREAM conversion_ = nullptr;
  std::vector<uint8_t> input_;
  std::vector<int16_t> output_;
  int32_t in_size_ = 0;
  int32_t out_size_ = 0;
  int32_t output_position_ = 0;
  int32_t output_count_ = 0;
  bool source_ended_ = false;
  bool first_chunk_ = false;
  cSoundSTRM* source_ = nullptr;
  corvane::cCallback* observer_ = nullptr;
  int32_t leftover_ = 0;
  int32_t source_end_code_ = STRM_OK;
  int32_t conversion_failure_ = 0;
};

}  // namespace corvane
