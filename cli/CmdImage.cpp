// corvane image create: a CUE/BIN disc image from WAV files, and a data track if wanted.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/StopSignals.h"
#include "corvane/DiscImage.h"

namespace corvane {

namespace {

int Run(const cli::Args& args) {
  const std::vector<std::string>& words = args.Words();
  if (words.empty() || words[0] != "create")
    throw cli::UsageError("the only action is create, not \"" +
                          (words.empty() ? std::string() : words[0]) + "\"");
  const std::string cue = args.Text("--output"), data = args.Text("--data");
  const std::vector<std::string> wavs(words.begin() + 1, words.end());
  if (wavs.empty() && data.empty()) throw cli::UsageError("name at least one track");
  const size_t dot = cue.size() >= 4 ? cue.size() - 4 : 0;
  if (cue.size() < 5 || cue.compare(dot, 4, ".cue") != 0)
    throw cli::UsageError("--output names the sheet, which ends in .cue, not \"" + cue + "\"");
  const std::string bin = cue.substr(0, dot) + ".bin";
  std::vector<std::string> inputs = wavs;
  if (!data.empty()) inputs.push_back(data);
  for (const std::string& file : {cue, bin}) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) cli::Fail(cli::Fault::NotAFile, {file, "no regular file"});
    // By device and inode: --force replaces an old image, never what the new one is made of.
    for (const std::string& input : inputs) {
      struct stat in;
      if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
        cli::Fail(cli::Fault::IsAnInput, {file, input});
    }
    if (!args.Flag("--force")) cli::Fail(cli::Fault::Exists, {file});
  }
  // The image is written as .part files renamed when whole; a stop cannot wait for that.
  cli::StopSignals signals({bin + ".part", cue + ".part"});
  corvane::CreateDiscImage(cue, wavs, data);
  const size_t tracks = wavs.size() + !data.empty();
  if (!args.Quiet())
    std::fprintf(stderr, "corvane image: %s: %zu track%s\n", cue.c_str(), tracks,
                 tracks == 1 ? "" : "s");
  return 0;
}

const cli::Registrar kRegistrar({
    "image",
    cli::kImage,
    "create AUDIO.wav...",
    "creates a disc image (a CUE sheet and its BIN file) from 44.1 kHz 16-bit stereo WAV "
    "files, one track each, after a data track when --data is given.",
    "",
    Run,
});

}  // namespace

}  // namespace corvane
