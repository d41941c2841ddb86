// The disc in a virtual drive: a CUE sheet's layout with its files open for reading, and
// the CD-Text of its lead-in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"
#include "platform/devices/CueSheet.h"

namespace corvane {

namespace platform {

class VirtualDisc {
 public:
  // Reads the sheet and opens its files. Throws CueSheet::Error.
  static std::shared_ptr<const VirtualDisc> Load(const std::string& cuePath);

  // Throws CueSheet::Error when a file cannot be opened or the texts do not fit the disc.
  explicit VirtualDisc(CueSheet sheet);
  ~VirtualDisc();
  VirtualDisc(const VirtualDisc&) = delete;
  VirtualDisc& operator=(const VirtualDisc&) = delete;

  const CueSheet& Sheet() const { return sheet_; }
  // The sheet and the files it names, as they were when the disc was loaded.
  const std::vector<FileIdentity>& Files() const { return files_; }
  // Reads `count` raw 2,352-byte sectors from block `lba` (which must lie on the disc).
  // False when a file cannot be read as it was measured. Safe from any thread.
  bool Read(int32_t lba, int32_t count, uint8_t* out) const;
  // The CD-Text packs, 18 bytes each; empty when the disc has none.
  const std::vector<uint8_t>& CdText() const { return cdText_; }

 private:
  // Bytes of one file read ahead of the drive: a rip asks four sectors a command, and a
  // system call each would be most of its cost.
  bool ReadFile(int file, uint8_t* out, size_t count, uint64_t at) const;
  struct Window {
    int file = -1;
    uint64_t from = 0;
    size_t size = 0;
    std::vector<uint8_t> bytes;
  };
  static constexpr size_t kWindowBytes = 64 * 2352;

  CueSheet sheet_;
  std::vector<uint8_t> cdText_;
  mutable std::mutex windowMutex_;
  mutable Window window_;
  std::vector<int> fds_;
  std::vector<FileIdentity> files_;
};

}  // namespace platform

}  // namespace corvane
