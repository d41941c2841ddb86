// corvane image create --output DISC.cue [--data FILE] AUDIO.wav...
#include <cstdio>

#include "cli/Command.h"
#include "corvane/DiscImage.h"

namespace corvane {

namespace {

int Run(cli::Args& args, const cli::Globals&) {
  std::string output = args.Value("--output");
  std::string data = args.Value("--data");
  std::vector<std::string> words = args.Rest();
  if (words.empty() || words[0] != "create") throw cli::UsageError("the only action is create");
  if (output.empty()) throw cli::UsageError("--output DISC.cue is needed");
  std::vector<std::string> wavs(words.begin() + 1, words.end());
  if (wavs.empty() && data.empty()) throw cli::UsageError("name at least one track");
  corvane::CreateDiscImage(output, wavs, data);
  std::printf("%s: %zu track%s\n", output.c_str(), wavs.size() + !data.empty(),
              wavs.size() + !data.empty() == 1 ? "" : "s");
  return 0;
}

cli::Registrar registrar({"image", "image create --output DISC.cue [--data FILE] AUDIO.wav...",
                          Run});

}  // namespace

}  // namespace corvane
