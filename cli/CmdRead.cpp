// corvane read: a track's raw PCM (s16le, stereo, 44.1 kHz) to a file or to standard output,
// through the CD audio source.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/AttachedImages.h"
#include "cli/Command.h"
#include "cli/DriveChoice.h"
#include "cli/Failure.h"
#include "cli/OutputFile.h"
#include "cli/StopSignals.h"
#include "corvane/ErrorNumbers.h"
#include "source/DecAudioCD.h"

namespace corvane {

namespace {

constexpr size_t kChunk = 88200;  // half a second

// Writes all of `count` bytes; false with errno set when the destination refuses.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

int Run(const cli::Args& args) {
  if (!args.Words().empty()) throw cli::UsageError("unexpected word \"" + args.Words()[0] + "\"");
  const long track = args.Number("--track");
  cli::OutputFile output(args.Text("--output"), args.Flag("--force"), args.Flag("--keep-partial"));

  cli::StopSignals signals;
  cli::AttachedImages images(args.List("--image"));
  DecAudioCD cd;
  std::vector<std::string> letters;
  for (int32_t i = 0; i < cd.DeviceCount(); ++i) letters.push_back(cd.DeviceChar(i));
  const int32_t drive = cli::ChooseDrive(args, letters, images.Letters());
  if (!cd.SelectDevice(drive)) cli::Fail(cli::Fault::CannotSelect, {letters[size_t(drive)] + ":"});
  cTOCRef toc = cd.toc();
  const int32_t tracks = toc ? toc->TrackCount() - 1 : 0;  // the last entry is the lead-out
  if (tracks <= 0) cli::Fail(cli::Fault::NoDisc, {letters[size_t(drive)] + ":"});
  if (track > tracks)
    cli::Fail(cli::Fault::NoSuchTrack, {std::to_string(track), std::to_string(tracks)});
  if (cd.OpenSource(std::to_string(track)) != STRM_OK)
    cli::Fail(cli::Fault::NoSuchTrack, {std::to_string(track), std::to_string(tracks)});

  output.Create();
  if (!output.Direct()) cli::StopSignals::RemoveIfEndedAtOnce(output.Path());
  const int fd = output.Stdout() ? STDOUT_FILENO
                                 : ::open(output.Path().c_str(),
                                          O_WRONLY | O_CLOEXEC | (output.Direct() ? 0 : O_TRUNC));
  if (fd < 0) cli::Fail(cli::Fault::CannotCreate, {output.Path(), std::strerror(errno)});
  std::vector<uint8_t> buffer(kChunk);
  int32_t code = STRM_OK;
  int writeError = 0;
  while (code == STRM_OK && !cli::StopSignals::Received()) {
    int32_t got = 0;
    code = cd.Read(buffer.data(), int32_t(buffer.size()), got);
    if (got > 0 && !WriteAll(fd, buffer.data(), size_t(got))) {
      writeError = errno;
      break;
    }
  }
  if (fd != STDOUT_FILENO && ::close(fd) != 0 && !writeError) writeError = errno;
  cd.CloseSource();

  if (cli::StopSignals::Received() && !writeError) {
    const std::string left = output.Abandon();
    if (!args.Quiet())
      std::fprintf(stderr, "corvane read: stopped%s%s\n", left.empty() ? "" : "; ", left.c_str());
    return cli::StopSignals::ExitStatus();
  }
  if (writeError) {
    // The reader of the stream went away: what it took was all that was wanted.
    if (output.Stdout() && writeError == EPIPE) return 128 + SIGPIPE;
    const std::string left = output.Abandon();
    cli::Fail(cli::Fault::CannotWrite,
              {output.Stdout() ? "standard output" : output.Path(),
               std::strerror(writeError) + (left.empty() ? "" : "; " + left)});
  }
  if (code == STRM_READ_ERROR) {
    const std::string left = output.Abandon();
    cli::Fail(cli::Fault::ReadFailed,
              {std::to_string(track),
               "Read error at sector " + std::to_string(cd.ReadErrorSector()) + " (Track " +
                   std::to_string(track) + ")" + (left.empty() ? "" : "; " + left)},
              corvane::ERR_READ_SECTOR);
  }
  output.Commit();
  return 0;
}

const cli::Registrar kRegistrar({
    "read",
    cli::kRead,
    "",
    "reads one track's raw PCM (16-bit little-endian stereo at 44.1 kHz), as the disc holds "
    "it, to a file or to standard output.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
