// A CUE sheet read into the layout of the disc it describes: its files, its tracks as a
// drive's table of contents gives them, which bytes of which file every block holds, the
// index points of every track, and what the disc says of itself (its catalogue number, the
// tracks' ISRCs, the CD-Text of the sheet's text lines or of its CDTEXTFILE).
#pragma once

#include <array>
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
  // The kinds of text a sheet gives the disc and its tracks, in CD-Text pack order.
  enum class Text { Title, Performer, Songwriter, Composer, Arranger, Message, DiscId, Genre };
  static constexpr size_t kTextKinds = 8;
  // Texts as the sheet has them (its bytes, UTF-8 or ISO-8859-1); empty when absent.
  using Texts = std::array<std::string, kTextKinds>;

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
    uint8_t control;               // CONTROL nibble of the table of contents
    int32_t begin;                 // first block of the track, its pregap included
    int32_t start;                 // INDEX 01
    std::vector<int32_t> indexes;  // blocks of INDEX 01, 02, ... in order
    std::string isrc;              // 12 characters, or empty
    Texts texts;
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
  // The index a block of its track lies in: 0 in the pregap, else 1, 2, ...
  static int IndexOf(const Track& track, int32_t lba);

  // CATALOG: the 13 digits of the media catalogue number, or empty.
  const std::string& Catalog() const { return catalog_; }
  // The disc's texts (those before the first TRACK).
  const Texts& DiscTexts() const { return discTexts_; }
  // The packs of the CDTEXTFILE without the file's 4-byte header, 18 bytes each; empty
  // when the sheet names none.
  const std::vector<uint8_t>& CdTextFile() const { return cdTextFile_; }

 private:
  class Parser;  // reads a sheet into the layout
  std::string path_;
  std::vector<File> files_;
  std::vector<Track> tracks_;
  std::vector<Extent> extents_;
  int32_t leadout_ = 0;
  std::string catalog_;
  Texts discTexts_;
  std::vector<uint8_t> cdTextFile_;
};

}  // namespace platform

}  // namespace corvane
