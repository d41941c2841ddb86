/*
 * Serves raw sectors of a CUE sheet's disc from the files it names, which stay open until the disc
 * is destroyed. Read splits a request along the sheet's extents and fills with zeros what no file
 * backs. The rest goes through ReadFile, whose single read-ahead window is shared under a mutex,
 * so reads from several threads take turns.
 */
#include "platform/devices/VirtualDisc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "corvane/CdAudio.h"
#include "platform/PosixIo.h"
#include "platform/devices/CdTextPacks.h"
#include "platform/devices/LinuxSyscalls.h"

namespace corvane {

namespace platform {
namespace {

constexpr int64_t kSectorBytes = kCdSectorBytes;

// Reads exactly `count` bytes at `offset`; false on an error or an early end. Through the
// system-call table, so that tests can make the image's disk fail.
bool ReadAt(int fd, uint8_t* out, size_t count, uint64_t offset) {
  auto pread = [](int file, void* into, size_t n, int64_t at) {
    return Syscalls().pread(file, into, n, off_t(at));
  };
  return ReadExactlyAtWith(pread, fd, out, count, offset) == 0;
}

}  // namespace

std::shared_ptr<const VirtualDisc> VirtualDisc::Load(const std::string& cuePath) {
  return std::make_shared<const VirtualDisc>(CueSheet::Load(cuePath));
}

// sheet_ is declared before cdText_, so the packs are built from the sheet already moved in. fds_
// follows the order of the sheet's files, so one file number indexes both; files_ may skip a file
// without an identity.
VirtualDisc::VirtualDisc(CueSheet sheet) : sheet_(std::move(sheet)), cdText_(CdTextPacks(sheet_)) {
  for (const CueSheet::File& file : sheet_.Files()) {
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::string why = std::strerror(errno);
      // The destructor does not run when a constructor throws, so the descriptors opened so far
      // are closed here.
      for (int open : fds_) ::close(open);
      throw CueSheet::Error(sheet_.Path() + ": cannot open \"" + file.path + "\": " + why);
    }
    fds_.push_back(fd);
    if (std::optional<FileIdentity> id = IdentifyDescriptor(fd)) files_.push_back(*id);
  }
  if (std::optional<FileIdentity> id = IdentifyPath(sheet_.Path())) files_.push_back(*id);
}

VirtualDisc::~VirtualDisc() {
  for (int fd : fds_) ::close(fd);
}

bool VirtualDisc::ReadFile(int file, uint8_t* out, size_t count, uint64_t at) const {
  std::lock_guard lock(windowMutex_);
  Window& w = window_;
  bool inside = w.file == file && at >= w.from && at + count <= w.from + w.size;
  if (!inside && count < kWindowBytes) {
    // Filled from `at` on, as far as the file's data reaches.
    const CueSheet::File& f = sheet_.Files()[size_t(file)];
    uint64_t end = f.dataOffset + f.dataBytes;
    size_t size = at < end ? size_t(std::min<uint64_t>(kWindowBytes, end - at)) : 0;
    w.bytes.resize(kWindowBytes);
    // Dropped before the read, since a failed one may leave the buffer partly overwritten. The
    // direct read below then still tries just the bytes asked.
    w.file = -1;
    if (size >= count && ReadAt(fds_[size_t(file)], w.bytes.data(), size, at)) {
      w = {file, at, size, std::move(w.bytes)};
      inside = true;
    }
  }
  if (!inside) return ReadAt(fds_[size_t(file)], out, count, at);
  std::memcpy(out, window_.bytes.data() + (at - window_.from), count);
  return true;
}

bool VirtualDisc::Read(int32_t lba, int32_t count, uint8_t* out) const {
  const auto& extents = sheet_.Extents();
  auto it =
      std::upper_bound(extents.begin(), extents.end(), lba,
                       [](int32_t block, const CueSheet::Extent& e) { return block < e.lba; });
  if (it == extents.begin()) return false;
  --it;
  while (count > 0) {
    if (it == extents.end() || lba < it->lba) return false;
    int32_t offset = lba - it->lba;
    int32_t run = std::min(count, it->sectors - offset);
    // The block lies past this extent's end; the check above fails the read if the next extent
    // starts later.
    if (run <= 0) {
      ++it;
      continue;
    }
    size_t bytes = size_t(run) * kSectorBytes;
    size_t held = 0;
    if (it->file >= 0) {
      const CueSheet::File& file = sheet_.Files()[size_t(it->file)];
      uint64_t from = uint64_t(it->fileSector + offset) * kSectorBytes;
      // The file's last sector may be short; the drive reads the rest as zeros.
      held = size_t(from < file.dataBytes ? std::min<uint64_t>(bytes, file.dataBytes - from) : 0);
      if (held && !ReadFile(it->file, out, held, file.dataOffset + from)) return false;
    }
    // With 5,000 data bytes, file sector 2 starts at 4,704: 296 bytes are read and 2,056 zeroed.
    // Without a file, held stays 0 and the whole run is zeros.
    std::memset(out + held, 0, bytes - held);
    out += bytes;
    lba += run;
    count -= run;
    ++it;
  }
  return true;
}

}  // namespace platform

}  // namespace corvane
