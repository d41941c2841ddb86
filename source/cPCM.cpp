/*
 * Pulls PCM from a source through a compression manager stream, one chunk at a time.
 * InitConversion opens the stream and sizes both buffers; after that GetSamples copies from the
 * converted chunk and calls Refill whenever it is used up. Refill reads the source, converts and
 * shows the result to the observer before the caller gets it. Input the conversion did not consume
 * stays at the front of the input buffer for the next chunk.
 */
#include "source/cPCM.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "cdrom/mdlHandles.h"

namespace corvane {

namespace {

// A chunk is half a second of output.
constexpr double kChunkSeconds = 0.5;

// Without force, 8 bits or fewer give 8 and anything wider gives 16, so a 24-bit source is
// narrowed.
uint16_t OutputWidth(uint16_t sourceBits, bool force16) {
  if (force16) return 16;
  return sourceBits <= 8 ? 8 : 16;
}

}  // namespace

cPCM::~cPCM() {
  CloseStream();
}

void cPCM::CloseStream() {
  if (conversion_) acmStreamClose(conversion_, 0);
  conversion_ = nullptr;
}

bool cPCM::OpenStream() {
  return acmStreamOpen(&conversion_, nullptr, &source_format_, &output_format_, nullptr, 0, 0, 0) ==
         0;
}

bool cPCM::InitConversion(cSoundSTRM& stream, corvane::cCallback* DSPCallback, bool Force16Bit) {
  if (conversion_) CloseConverter();
  std::memcpy(&source_format_, stream.WFXPointer(), sizeof source_format_);
  bool force = Force16Bit || stream.info().Force16Bit();
  uint16_t width = OutputWidth(source_format_.wBitsPerSample, force);
  output_format_ = MakePCMFormat(source_format_.nSamplesPerSec, source_format_.nChannels, width);
  if (!OpenStream()) {
    // Cleared so that CloseStream never closes a handle that was not opened.
    conversion_ = nullptr;
    // Only the caller's own demand for 16 bits rules out a second attempt at the other width.
    if (Force16Bit) return false;
    output_format_ = MakePCMFormat(source_format_.nSamplesPerSec, source_format_.nChannels,
                                   width == 16 ? 8 : 16);
    if (!OpenStream()) {
      conversion_ = nullptr;
      return false;
    }
  }
  // 44,100 Hz stereo at 16 bits is 176,400 bytes a second, so a chunk is 88,200 bytes.
  out_size_ = int32_t(std::nearbyint(output_format_.nAvgBytesPerSec * kChunkSeconds));
  uint32_t in_size = 0;
  // Asks in reverse: given the output size, how much input fills it.
  if (acmStreamSize(conversion_, uint32_t(out_size_), &in_size, ACM_STREAMSIZEF_DESTINATION) != 0 ||
      in_size == 0) {
    CloseStream();
    out_size_ = 0;
    return false;
  }
  in_size_ = int32_t(in_size);
  // Rounded up: an odd chunk size must still fit the 16-bit view of the buffer.
  output_.assign(size_t(out_size_ + 1) / 2, 0);
  input_.assign(size_t(in_size_), 0);
  output_position_ = 0;
  output_count_ = 0;
  source_ = &stream;
  observer_ = DSPCallback;
  source_ended_ = false;
  source_end_code_ = STRM_OK;
  conversion_failure_ = 0;
  first_chunk_ = true;
  leftover_ = 0;
  return true;
}

// A request may span chunks: with 88,200 bytes converted, one for 100,000 takes them all, refills,
// and takes 11,800 from the next.
bool cPCM::GetSamples(void* pBuffer, int32_t cBytes, int32_t& cBytesReturned) {
  if (!source_) return false;
  auto* out = static_cast<uint8_t*>(pBuffer);
  const auto* converted = reinterpret_cast<const uint8_t*>(output_.data());
  cBytesReturned = 0;
  while (cBytesReturned < cBytes) {
    if (output_count_ > 0) {
      int32_t available = output_count_ - output_position_;
      int32_t wanted = cBytes - cBytesReturned;
      if (available >= wanted) {
        std::memcpy(out + cBytesReturned, converted + output_position_, size_t(wanted));
        output_position_ += wanted;
        cBytesReturned = cBytes;
        break;
      }
      if (available > 0) {
        std::memcpy(out + cBytesReturned, converted + output_position_, size_t(available));
        output_position_ += available;
        cBytesReturned += available;
      }
    }
    // Refill can succeed with no output, in which case the loop simply tries the next chunk.
    if (!Refill()) break;
  }
  return conversion_failure_ == 0;
}

bool cPCM::Refill() {
  if (source_ended_ || !conversion_ || conversion_failure_) {
    std::fill(input_.begin(), input_.end(), 0);
    std::fill(output_.begin(), output_.end(), 0);
    output_position_ = 0;
    output_count_ = 0;
    return false;
  }
  int32_t read = 0;
  // New bytes go behind the carried-over ones, and the read is shortened by as many to stay within
  // the buffer.
  int32_t code = source_->Read(input_.data() + leftover_, in_size_ - leftover_, read);
  // A read error ends the stream just as the item's end does, but the bytes that arrived before it
  // are still converted below.
  if (code != STRM_OK) {
    source_ended_ = true;
    source_end_code_ = code;
  }
  output_position_ = 0;
  output_count_ = Convert(leftover_ + read, source_ended_);
  if (conversion_failure_) return false;
  Deliver();
  return true;
}

int32_t cPCM::Convert(int32_t byteCount, bool last) {
  // Block alignment makes the manager take whole blocks only, which is why input can be left over.
  uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN;
  if (first_chunk_) flags |= ACM_STREAMCONVERTF_START;
  if (last) flags |= ACM_STREAMCONVERTF_END;
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = input_.data();
  header.cbSrcLength = uint32_t(byteCount);
  header.pbDst = reinterpret_cast<uint8_t*>(output_.data());
  header.cbDstLength = uint32_t(out_size_);
  MMRESULT result = acmStreamPrepareHeader(conversion_, &header, 0);
  if (result == 0) {
    first_chunk_ = false;
    result = acmStreamConvert(conversion_, &header, flags);
    acmStreamUnprepareHeader(conversion_, &header, 0);
  }
  // A chunk that yields nothing would be a silent hole in the audio: the stream stops here.
  if (result != 0) {
    conversion_failure_ = int32_t(result);
    return 0;
  }
  // If 96 of 100 bytes were used, the last 4 move to the front and the next read starts behind
  // them.
  leftover_ = byteCount - int32_t(header.cbSrcLengthUsed);
  if (leftover_ > 0)
    std::memmove(input_.data(), input_.data() + header.cbSrcLengthUsed, size_t(leftover_));
  return int32_t(header.cbDstLengthUsed);
}

void cPCM::Deliver() {
  if (output_count_ <= 0 || output_format_.wBitsPerSample < 16 || !observer_) return;
  // The count is in bytes while the span covers the whole buffer, so a short last chunk has older
  // samples after it. The span is writable: what the observer changes is what GetSamples hands
  // out.
  observer_->Samples(std::span<int16_t>(output_), output_count_, OutputChannels());
}

bool cPCM::EndOfStream() const {
  // The source usually ends before its last chunk is handed out, hence the position test; a failed
  // conversion leaves both at 0.
  return (source_ended_ || conversion_failure_) && output_position_ >= output_count_;
}

// source_ stays set, so a later GetSamples returns true with no bytes, stopped by the null
// conversion_ in Refill.
bool cPCM::CloseConverter() {
  CloseStream();
  std::fill(input_.begin(), input_.end(), 0);
  std::fill(output_.begin(), output_.end(), 0);
  source_ended_ = false;
  source_end_code_ = STRM_OK;
  conversion_failure_ = 0;
  output_count_ = 0;
  output_position_ = 0;
  in_size_ = 0;
  out_size_ = 0;
  leftover_ = 0;
  return true;
}

}  // namespace corvane
