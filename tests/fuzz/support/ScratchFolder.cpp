/*
 * Makes a uniquely named directory on first use, writes and reads whole files in it, and deletes
 * it with its contents at normal exit. Failing to make the folder or write a file aborts, while
 * failed reads and removals are passed over quietly. An abort skips the destructor, so the folder
 * then stays on disk.
 */
#include "support/ScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane {

namespace fuzz {

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fuzz scratch folder: %s\n", what.c_str());
  std::abort();
}

}  // namespace

ScratchFolder& ScratchFolder::Get() {
  static ScratchFolder folder;
  return folder;
}

ScratchFolder::ScratchFolder() {
  // scripts/fuzz names a folder of its own, so that what a crashed run leaves is found.
  struct stat shm;
  const char* given = std::getenv("CORVANE_FUZZ_SCRATCH");
  // An empty variable counts as unset.
  std::string base = given && *given ? given
                     : ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)
                         ? "/dev/shm"
                         : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/corvane-fuzz-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real name only after this call.
  if (!::mkdtemp(pattern.data())) Die("cannot make a folder under " + base);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code form keeps a failed removal from throwing out of the destructor, which would
  // end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  std::string path = File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffered bytes, so the test below also catches a write that fails late.
  out.close();
  if (!out) Die("cannot write " + path);
  return path;
}

std::vector<uint8_t> ScratchFolder::Read(const std::string& path) {
  // In one read: byte by byte through a stream, it would cost more than the reader tested.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The stream was opened at its end, so its position is the file size.
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return {};
  return bytes;
}

void ScratchFolder::Remove(const std::string& name) const {
  std::error_code ec;
  std::filesystem::remove(File(name), ec);
}

}  // namespace fuzz

}  // namespace corvane
