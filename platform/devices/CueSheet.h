// A CUE sheet read into the layout of the disc it describes: its files, its tracks as a
// drive's table of contents gives them, and which bytes of which file every block holds.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

namespace platform {

class CueSheet {
 public:
  // A sheet that cannot be used; what() reads "sheet.cue:LINE: what is wrong".
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  enum class FileType { Binary, Wave };
  enum class TrackMode { Audio, Mode1 };

  struct File {
    std::string path;  // resolved against the sheet's folder
    FileType type;
    uint64_t dataOffset;  // where the sectors start (a WAVE file's data chunk)
    uint64_t dataBytes;
    int32_t sectors;  // whole sectors, a short last one counted
  };
  struct Track {
    int number;
    TrackMode mode;
    uint8_t control;  // CONTROL nibble of the table of contents
    int32_t begin;    // first block of the track, its pregap included
    int32_t start;    // INDEX 01
  };
  // A run of blocks: sectors of one file from fileSector on, or silence (file -1).
  struct Extent {
    int32_t lba;
    int32_t sectors;
    int file;
    int64_t fileSector;
  };

  // Reads and checks the sheet and measures the files it names. Throws Error.
  static CueSheet Load(const std::string& path);

  const std::string& Path() const { return path_; }
  const std::vector<File>& Files() const { return files_; }
  const std::vector<Track>& Tracks() const { return tracks_; }
  const std::vector<Extent>& Extents() const { return extents_; }
  // First block after the last track.
  int32_t Leadout() const { return leadout_; }
  // The track a block belongs to: the last one whose pregap begins at or before it.
  const Track& TrackOf(int32_t lba) const;

 private:
  class Parser;  // reads a sheet into the layout
  std::string path_;
  std::vector<File> files_;
  std::vector<Track> tracks_;
  std::vector<Extent> extents_;
  int32_t leadout_ = 0;
};

}  // namespace platform

}  // namespace corvane
