// corvane [--image FILE.cue]... read: a track's raw PCM (s16le, stereo, 44.1 kHz) to a file or to
// standard output, through the CD audio source.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "source/DecAudioCD.h"

namespace corvane {

namespace {

// Standard output for "-", else the named file, created or truncated.
class Output {
 public:
  explicit Output(const std::string& path)
      : path_(path), file_(path == "-" ? stdout : std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  ~Output() {
    if (file_ && file_ != stdout) std::fclose(file_);
  }
  void Write(const uint8_t* bytes, size_t count) {
    if (count && std::fwrite(bytes, 1, count, file_) != count) Fail();
  }
  void Close() {
    FILE* f = file_;
    file_ = nullptr;
    if ((f == stdout ? std::fflush(f) : std::fclose(f)) != 0) Fail();
  }

 private:
  [[noreturn]] void Fail() {
    throw std::runtime_error("cannot write " + (path_ == "-" ? "standard output" : path_) + ": " +
                             std::strerror(errno));
  }
  std::string path_;
  FILE* file_;
};

int Run(cli::Args& args, const cli::Globals& globals) {
  bool chosen = args.Has("--drive");
  long drive = args.Number("--drive", 0, 0, 25);
  long track = args.Number("--track", -1, 1, 255);
  std::string output = args.Value("--output");
  if (track < 0) throw cli::UsageError("--track is needed");
  if (output.empty())
    throw cli::UsageError("--output is needed (a file, or - for standard output)");
  if (!args.Rest().empty()) throw cli::UsageError("unexpected words");

  cli::AttachedImages images(globals.images);
  DecAudioCD cd;
  // Without --drive, the first image named on the command line is the disc meant.
  if (!chosen && !images.Letters().empty())
    for (int32_t i = 0; i < cd.DeviceCount(); ++i)
      if (cd.DeviceChar(i) == std::string(1, images.Letters().front())) drive = i;
  if (!cd.SelectDevice(int32_t(drive)))
    throw corvane::Error(corvane::ERR_SELECT_DEVICE,
                         "Can't select device " + std::to_string(drive) + " (" +
                             std::to_string(cd.DeviceCount()) + " drives)");
  if (cd.OpenSource(std::to_string(track)) != STRM_OK)
    throw corvane::Error(corvane::ERR_OPEN_TRACK, "Could not open: " + std::to_string(track));

  Output out(output);
  std::vector<uint8_t> buffer(88200);
  int32_t code = STRM_OK;
  while (code == STRM_OK) {
    int32_t got = 0;
    code = cd.Read(buffer.data(), int32_t(buffer.size()), got);
    out.Write(buffer.data(), size_t(got));
  }
  out.Close();
  if (code == STRM_READ_ERROR)
    throw corvane::Error(corvane::ERR_READ_SECTOR, "Read error at sector " +
                                                       std::to_string(cd.ReadErrorSector()) +
                                                       " (Track " + std::to_string(track) + ")");
  return 0;
}

cli::Registrar reg({"read", "read [--drive N] --track T --output FILE|-", Run});

}  // namespace

}  // namespace corvane
