// Files told apart by what they are on disk (device and inode), not by the name that reached
// them: a hard link, a symbolic link or another spelling of the path names the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

namespace platform {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool regular = false;  // a plain file, not a device node, a pipe or a folder

  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// What `path` names, symbolic links followed; nothing when there is no such file.
std::optional<FileIdentity> IdentifyPath(const std::string& path);
// What an open descriptor names.
std::optional<FileIdentity> IdentifyDescriptor(int fd);

// Creates `path` as a new, empty regular file and tells which file that is; nothing when
// something (a file, a link, a device) already stands at that path or it cannot be made.
std::optional<FileIdentity> CreateNewFile(const std::string& path);
// Removes `path` only while it is still the regular file `created` names, the one a run
// made itself with CreateNewFile: never a file that was there before, a link or a device.
bool RemoveCreatedFile(const std::string& path, const FileIdentity& created);

}  // namespace platform

}  // namespace corvane
