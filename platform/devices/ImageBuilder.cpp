/*
 * Collects the tracks of a disc image and writes them as one BIN file of raw sectors with a CUE
 * sheet. The Add methods check a source file and record only its path, byte range and sector
 * count; WriteBin opens it again to copy the bytes, so sources must stay in place until Write has
 * run. Data is wrapped into Mode 1 sectors, audio is copied as it is, and both are filled up with
 * zeros to whole sectors. The order of the Add calls is the track order, and the running sector
 * sum gives each start time in the sheet.
 */
#include "platform/devices/ImageBuilder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "corvane/CdAudio.h"
#include "platform/Mmc.h"
#include "platform/devices/WavFile.h"

namespace corvane {

namespace platform {
namespace {

// A stream keeps no reason for a failed write; the failed call left it in errno (a full
// disk's ENOSPC), when it was the last to set it.
std::string Unwritten(const std::string& path) {
  // Read before the string work below, which may change errno.
  const int reason = errno;
  return path + ": cannot write it" + (reason ? std::string(": ") + std::strerror(reason) : "");
}

namespace fs = std::filesystem;

constexpr uint32_t kSectorBytes = kCdSectorBytes;
constexpr uint32_t kUserBytes = mmc::kUserDataBytes;
constexpr int64_t kMaxBlocks = kCdLastLba;

// Packs two decimal digits into one byte, so 59 becomes 0x59; v must lie in 0 to 99.
uint8_t Bcd(int v) {
  return uint8_t(v / 10 << 4 | v % 10);
}

std::string Msf(int64_t frames) {
  char text[16];
  CdMsf at = MsfOfFrames(int32_t(frames));
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", at.minutes, at.seconds, at.frames);
  return text;
}

// A Mode 1 sector around 2,048 bytes of user data: sync, header (address and mode), the
// data, and EDC/ECC left zero.
void MakeMode1Sector(int64_t lba, const uint8_t* user, uint8_t* sector) {
  std::memset(sector, 0, kSectorBytes);
  // The sync pattern is a 0 byte, ten of 0xFF and another 0; bytes 0 and 11 keep their zeros from
  // the memset.
  std::memset(sector + 1, 0xFF, 10);
  CdMsf address = MsfOfLba(int32_t(lba));
  sector[12] = Bcd(address.minutes);
  sector[13] = Bcd(address.seconds);
  sector[14] = Bcd(address.frames);
  sector[15] = 0x01;
  // The user data ends before byte 2,064, and the remaining 288 bytes stay zero.
  std::memcpy(sector + 16, user, kUserBytes);
}

// A name the sheet can quote: no quote marks, no line breaks.
bool Quotable(const std::string& name) {
  return name.find_first_of("\"\r\n") == std::string::npos;
}

}  // namespace

ImageBuilder::ImageBuilder(std::string cuePath) : cuePath_(std::move(cuePath)) {
  fs::path cue(cuePath_);
  std::string ext = cue.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // The comparison ignores case, so DISC.CUE passes; its BIN file still gets a lower-case .bin.
  if (ext != ".cue") throw std::runtime_error(cuePath_ + ": the sheet's name must end in .cue");
  binPath_ = fs::path(cue).replace_extension(".bin").string();
  // Only the file name goes into the sheet, so a quote mark in a folder's name does not matter.
  if (!Quotable(fs::path(binPath_).filename().string()))
    throw std::runtime_error(cuePath_ +
                             ": a CUE sheet cannot name a file with quote marks or line breaks");
}

void ImageBuilder::AddDataTrack(const std::string& path) {
  if (!tracks_.empty()) throw std::runtime_error(path + ": the data track must come first");
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw std::runtime_error(path + ": no such file");
  uint64_t bytes = fs::file_size(path, ec);
  if (ec) throw std::runtime_error(path + ": " + ec.message());
  if (bytes == 0) throw std::runtime_error(path + ": is empty; a data track needs data");
  // Rounds up: 2,049 bytes need 2 sectors.
  int64_t sectors = int64_t((bytes + kUserBytes - 1) / kUserBytes);
  // Tested before anything is stored, so a refused track leaves the builder as it was.
  if (sectors_ + sectors > kMaxBlocks)
    throw std::runtime_error(path + ": the disc would run past 99:59:74");
  tracks_.push_back({true, path, 0, bytes, int32_t(sectors)});
  sectors_ += sectors;
}

void ImageBuilder::AddAudioTrack(const std::string& wavPath) {
  WavFile wav;
  try {
    wav = WavFile::Read(wavPath);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(wavPath + ": " + e.what());
  }
  if (!wav.IsCdAudio())
    throw std::runtime_error(wavPath + ": is " + wav.Describe() +
                             "; a CD track needs 44.1 kHz 16-bit stereo PCM");
  if (wav.DataBytes() == 0) throw std::runtime_error(wavPath + ": holds no audio");
  int64_t sectors = int64_t((wav.DataBytes() + kSectorBytes - 1) / kSectorBytes);
  if (sectors_ + sectors > kMaxBlocks)
    throw std::runtime_error(wavPath + ": the disc would run past 99:59:74");
  tracks_.push_back({false, wavPath, wav.DataOffset(), wav.DataBytes(), int32_t(sectors)});
  sectors_ += sectors;
}

void ImageBuilder::WriteBin(const std::string& path) const {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(binPath_ + ": cannot create it: " + std::strerror(errno));
  std::vector<uint8_t> buffer(kSectorBytes * 256);
  int64_t lba = 0;
  for (const Track& t : tracks_) {
    std::ifstream in(t.path, std::ios::binary);
    if (!in) throw std::runtime_error(t.path + ": cannot open it: " + std::strerror(errno));
    in.seekg(std::streamoff(t.offset));
    uint64_t left = t.bytes;
    if (t.data) {
      uint8_t user[kUserBytes], sector[kSectorBytes];
      for (int32_t s = 0; s < t.sectors; ++s, ++lba) {
        size_t n = size_t(std::min<uint64_t>(left, kUserBytes));
        std::memset(user, 0, kUserBytes);
        // A source that shrank since it was added fails here, because a short read sets the
        // stream's fail state; bytes appended since are ignored.
        if (!in.read(reinterpret_cast<char*>(user), std::streamsize(n)))
          throw std::runtime_error(t.path + ": cannot read it");
        left -= n;
        MakeMode1Sector(lba, user, sector);
        out.write(reinterpret_cast<const char*>(sector), kSectorBytes);
      }
    } else {
      uint64_t padded = uint64_t(t.sectors) * kSectorBytes;
      for (uint64_t done = 0; done < padded;) {
        size_t chunk = size_t(std::min<uint64_t>(padded - done, buffer.size()));
        size_t n = size_t(std::min<uint64_t>(left, chunk));
        // For 3,000 bytes of audio, padded is 4,704: n is 3,000 and the 1,704 bytes after it
        // become zeros, which play as silence.
        std::fill(buffer.begin() + long(n), buffer.begin() + long(chunk), 0);
        if (n && !in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(n)))
          throw std::runtime_error(t.path + ": cannot read it");
        left -= n;
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(chunk));
        done += chunk;
      }
      lba += t.sectors;
    }
    if (!out) throw std::runtime_error(Unwritten(binPath_));
  }
  // Closing flushes what is still buffered, so a full disk may show only now.
  out.close();
  if (!out) throw std::runtime_error(Unwritten(binPath_));
}

void ImageBuilder::Write() const {
  if (tracks_.empty()) throw std::runtime_error(cuePath_ + ": an image needs at least one track");
  if (tracks_.size() > 99) throw std::runtime_error(cuePath_ + ": a disc holds at most 99 tracks");
  std::string binPart = binPath_ + ".part", cuePart = cuePath_ + ".part";
  std::error_code ec;
  try {
    // Both files are written under .part names first, so an error while writing leaves an image
    // already at the final names untouched.
    WriteBin(binPart);
    std::string sheet = "FILE \"" + fs::path(binPath_).filename().string() + "\" BINARY\n";
    int64_t lba = 0;
    for (size_t i = 0; i < tracks_.size(); ++i) {
      char line[64];
      // Times count from the start of the BIN file: after a data track of 2 sectors, track 2
      // starts at 00:00:02.
      std::snprintf(line, sizeof line, "  TRACK %02zu %s\n    INDEX 01 %s\n", i + 1,
                    tracks_[i].data ? "MODE1/2352" : "AUDIO", Msf(lba).c_str());
      sheet += line;
      lba += tracks_[i].sectors;
    }
    errno = 0;
    std::ofstream cue(cuePart, std::ios::binary | std::ios::trunc);
    cue << sheet;
    cue.close();
    if (!cue) throw std::runtime_error(Unwritten(cuePath_));
    fs::rename(binPart, binPath_);
    fs::rename(cuePart, cuePath_);
  } catch (const fs::filesystem_error& e) {
    fs::remove(binPart, ec);
    fs::remove(cuePart, ec);
    throw std::runtime_error(cuePath_ + ": " + e.code().message());
  } catch (...) {
    // These overloads report through ec instead of throwing, so the first error is the one the
    // caller gets.
    fs::remove(binPart, ec);
    fs::remove(cuePart, ec);
    throw;
  }
}

}  // namespace platform

}  // namespace corvane
