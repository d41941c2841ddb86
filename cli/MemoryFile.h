// A file in memory with a path: what a ripper control can write to and a disc image can be
// made of, with nothing on a disk and nothing left behind however the process ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

namespace cli {

class MemoryFile {
 public:
  // An empty one; nullptr when the system has none to give (no memfd_create, no /proc).
  static std::unique_ptr<MemoryFile> Make(const std::string& name);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // A name that opens this file (/proc/self/fd/N), for this process only.
  const std::string& Path() const { return path_; }
  int64_t Size() const;
  // Replaces what it holds; false when the system refused.
  bool Write(const std::string& bytes);

 private:
  explicit MemoryFile(int fd);

  int fd_;
  std::string path_;
};

}  // namespace cli

}  // namespace corvane
