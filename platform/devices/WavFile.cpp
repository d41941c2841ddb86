/*
 * Walks the chunks of a RIFF WAVE file to learn its sample format and where its sample data lies,
 * without reading the samples themselves. Read builds the whole object and throws unless it has
 * found both a format chunk and a data chunk, in either order. IsCdAudio and Describe then work
 * from the stored fields alone and never touch the file again.
 */
#include "platform/devices/WavFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "corvane/CdAudio.h"

namespace corvane {

namespace platform {
namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The tail every KSDATAFORMAT_SUBTYPE_* GUID shares after its two-byte format tag.
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Puts the low byte first whatever the host's byte order, and needs no alignment: the bytes 44 AC
// give 0xAC44, which is 44100.
uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16;
}

}  // namespace

WavFile WavFile::Read(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec) throw std::runtime_error("cannot open it: " + ec.message());
  if (!std::filesystem::is_regular_file(status)) throw std::runtime_error("is not a regular file");
  uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) throw std::runtime_error("cannot open it: " + ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open it: ") + std::strerror(errno));

  uint8_t riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    throw std::runtime_error("is not a WAV file (no RIFF WAVE header)");

  WavFile wav;
  bool haveFormat = false, haveData = false;
  uint64_t pos = 12;
  // Stops once both chunks are known, so later chunks are not looked at. Requiring 8 bytes for the
  // chunk header also keeps body within fileSize, so the subtraction for the data chunk cannot
  // wrap.
  while (!(haveFormat && haveData) && pos + 8 <= fileSize) {
    uint8_t head[8];
    in.seekg(std::streamoff(pos));
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    uint64_t size = Get32(head + 4);
    uint64_t body = pos + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) throw std::runtime_error("has a format chunk too short to read");
      uint8_t fmt[40] = {};
      // At most 40 bytes are taken, enough for the sub-format GUID; what a shorter chunk lacks
      // stays zero.
      in.read(reinterpret_cast<char*>(fmt), std::streamsize(size < 40 ? size : 40));
      if (uint64_t(in.gcount()) < 16) throw std::runtime_error("ends inside its format chunk");
      wav.formatTag_ = Get16(fmt);
      wav.channels_ = Get16(fmt + 2);
      wav.sampleRate_ = Get32(fmt + 4);
      wav.blockAlign_ = Get16(fmt + 12);
      wav.bitsPerSample_ = Get16(fmt + 14);
      // An extensible header names the real format in its sub-format GUID.
      if (wav.formatTag_ == kTagExtensible && size >= 40 && Get16(fmt + 16) >= 22 &&
          std::memcmp(fmt + 26, kSubtypeTail, sizeof kSubtypeTail) == 0)
        wav.formatTag_ = Get16(fmt + 24);
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      wav.dataOffset_ = body;
      // A writer that could not seek back leaves the size open (0xFFFFFFFF) or too large:
      // the data then runs to the end of what the file holds.
      uint64_t available = fileSize - body;
      // In a 1000-byte file whose data starts at 44, a stated size of 2000 becomes 956.
      wav.dataBytes_ = size == 0xFFFFFFFFu || size > available ? available : size;
      haveData = true;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: with pos 12 and size
    // 5, body is 20 and the next chunk is at 26. The sum is 64-bit, so a size near 4 GB moves past
    // the end instead of wrapping back.
    pos = body + size + (size & 1);
  }
  if (!haveFormat) throw std::runtime_error("is not a WAV file (no format chunk)");
  if (!haveData) throw std::runtime_error("is not a WAV file (no data chunk)");
  return wav;
}

bool WavFile::IsCdAudio() const {
  // An extensible header whose sub-format is PCM passes too, since Read has already replaced its
  // tag.
  return formatTag_ == kTagPcm && channels_ == kCdChannels && sampleRate_ == kCdSampleRate &&
         bitsPerSample_ == kCdBitsPerSample && blockAlign_ == kCdBytesPerSampleFrame;
}

std::string WavFile::Describe() const {
  std::string text = std::to_string(sampleRate_) + " Hz, " + std::to_string(channels_) +
                     (channels_ == 1 ? " channel, " : " channels, ") +
                     std::to_string(bitsPerSample_) + "-bit ";
  if (formatTag_ == kTagPcm) return text + "PCM";
  char tag[16];
  std::snprintf(tag, sizeof tag, "0x%04X", formatTag_);
  return text + "format " + tag;
}

}  // namespace platform

}  // namespace corvane
