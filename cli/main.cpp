// corvane: lists drives, shows tables of contents, rips tracks, builds disc images.
// The one place that turns failures into messages and exit codes.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "corvane/Error.h"

using namespace corvane;

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: corvane [--image FILE.cue]... COMMAND [OPTIONS]\n\ncommands:\n");
  for (auto& [name, command] : cli::Commands()) std::fprintf(out, "  %s\n", command.usage.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  cli::Globals globals;
  size_t i = 0;
  for (; i < words.size() && words[i].size() > 1 && words[i][0] == '-'; ++i) {
    if (words[i] == "--help" || words[i] == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (words[i] == "--image" && i + 1 < words.size()) {
      globals.images.push_back(words[++i]);
      continue;
    }
    std::fprintf(stderr, "corvane: unknown option %s\n", words[i].c_str());
    PrintUsage(stderr);
    return 2;
  }
  if (i == words.size()) {
    PrintUsage(stderr);
    return 2;
  }
  auto it = cli::Commands().find(words[i]);
  if (it == cli::Commands().end()) {
    std::fprintf(stderr, "corvane: unknown command \"%s\"\n", words[i].c_str());
    PrintUsage(stderr);
    return 2;
  }
  cli::Args args(std::vector<std::string>(words.begin() + long(i) + 1, words.end()));
  try {
    return it->second.run(args, globals);
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "corvane %s: %s\nusage: corvane %s\n", it->first.c_str(), e.what(),
                 it->second.usage.c_str());
    return 2;
  } catch (const corvane::Error& e) {
    std::fprintf(stderr, "corvane %s: %s (error %d)\n", it->first.c_str(), e.what(), e.Number());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane %s: %s\n", it->first.c_str(), e.what());
    return 1;
  }
}
