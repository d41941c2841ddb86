// A folder in memory (/dev/shm when the machine has it) where a target puts the files a
// reader under test takes by name. One per process, removed at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace fuzz {

class ScratchFolder {
 public:
  // The process's folder, made on first use.
  static ScratchFolder& Get();

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` as the whole of file `name` and answers its path. Aborts when it cannot:
  // a target that silently tests nothing would pass.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The whole of a file, empty when it cannot be read.
  static std::vector<uint8_t> Read(const std::string& path);
  void Remove(const std::string& name) const;

  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  ScratchFolder();
  std::string path_;
};

}  // namespace fuzz

}  // namespace corvane
