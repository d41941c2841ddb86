// Builds a CUE/BIN disc image: an optional MODE1/2352 data track first, then audio tracks
// from CD-form WAV files, all in one BIN file beside the sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace platform {

class ImageBuilder {
 public:
  // `cuePath` must end in ".cue"; the BIN file takes its name with ".bin".
  explicit ImageBuilder(std::string cuePath);

  // Each throws std::runtime_error naming the file when it cannot become a track.
  void AddDataTrack(const std::string& path);
  void AddAudioTrack(const std::string& wavPath);
  // Writes the BIN file and the sheet; nothing stays behind when it throws.
  void Write() const;

 private:
  struct Track {
    bool data;
    std::string path;
    uint64_t offset;  // where the bytes start in the file
    uint64_t bytes;
    int32_t sectors;
  };

  void WriteBin(const std::string& path) const;

  std::string cuePath_;
  std::string binPath_;
  std::vector<Track> tracks_;
  int64_t sectors_ = 0;
};

}  // namespace platform

}  // namespace corvane
