// A sound source seen as a stream: make an item current, read its PCM bytes, seek in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"
#include "source/cSoundInf.h"

namespace corvane {

// Result codes of the stream operations.
constexpr int32_t STRM_OK = 0;
constexpr int32_t STRM_BAD_SEEK = 3;     // SeekTo outside the item, or a mode not offered
constexpr int32_t STRM_OPEN_FAILED = 4;  // OpenSource could not make the item current
constexpr int32_t STRM_END = 5;          // Read: the item has no more data
constexpr int32_t STRM_READ_ERROR = 6;   // Read: the medium could not be read; not the end
constexpr int32_t STRM_DATA_TRACK = 7;   // OpenSource: the item holds data, not sound

// SeekTo's Mode: Value is whole seconds from the start of the item.
constexpr int32_t STRM_SEEK_SECONDS = 1;

class cSoundSTRM {
 public:
  virtual ~cSoundSTRM() = default;
  // The same source seen as its format description.
  virtual cSoundInf& info() = 0;
  // Extensions of the items the source opens, without dots.
  virtual std::vector<std::string> Extensions() const = 0;
  // True when no further data can be fetched for the current item.
  virtual bool EndOfStream() const = 0;
  virtual bool Seekable() const = 0;
  // The format of the bytes Read delivers; lives in the source at a fixed address.
  virtual const WAVEFORMATEX* WFXPointer() const = 0;
  // Makes item number Source current, reading from its start. STRM_OK or a failure code.
  virtual int32_t OpenSource(int32_t Source) = 0;
  virtual int32_t CloseSource() = 0;
  // Writes the next bytes at pBuffer + cBytesRead on, raising cBytesRead, until it equals
  // cBytes (STRM_OK), the item ends (STRM_END) or the medium fails (STRM_READ_ERROR).
  // cBytesRead then tells what did arrive.
  virtual int32_t Read(void* pBuffer, int32_t cBytes, int32_t& cBytesRead) = 0;
  // With STRM_SEEK_SECONDS, the next Read delivers from second Value on. STRM_OK, or
  // STRM_BAD_SEEK when Value lies outside 0 to Duration / 1000.
  virtual int32_t SeekTo(int32_t Value, int32_t Mode) = 0;
};

}  // namespace corvane
