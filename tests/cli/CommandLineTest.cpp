// How the tool reads a command line: options anywhere, --name=value, the last of a repeated
// option, values that look like options, help and version, and the one line a usage error
// gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/TestDisc.h"
#include "fixtures/ToolRun.h"

namespace corvane {

using testutil::Quote;
using testutil::TestDisc;
using testutil::Tool;

namespace {

struct CommandLine : ::testing::Test {
  static void SetUpTestSuite() { disc = new TestDisc({TestDisc::Pattern(150, 7)}, false); }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }
  static TestDisc* disc;
  testutil::TempDir dir;
  std::string image = "--image " + Quote(disc->Cue());
};

TestDisc* CommandLine::disc = nullptr;

size_t Lines(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST_F(CommandLine, AUsageErrorIsOneLineSayingWhatAndWhereHelpIs) {
  const std::string out = Quote(dir.File("t.wav"));
  struct Row {
    std::string words;
    std::string message;
  };
  for (const Row& r : {
           Row{"rip --output " + out, "corvane rip: --track T is needed (see corvane rip --help)"},
           Row{"rip --track=x --output " + out,
               "corvane rip: --track takes a whole number from 0 to 99, not \"x\""},
           Row{"read --track 100 --output " + out, "--track takes a whole number from 0 to 99"},
           Row{"rip --track 1 --output " + out + " --artist --title X",
               "--artist needs a value (write --artist=--title if that is the value)"},
           Row{"rip --track 1 --output " + out + " --artist", "--artist needs a value"},
           Row{"rip --track 1 --output " + out + " --frobnicate", "unknown option --frobnicate"},
           Row{"toc --track 1", "corvane toc: --track is not an option of toc"},
           Row{"--track 1", "corvane: --track belongs to a command, and none was named"},
           Row{"rip --track 1 --output " + out + " --force=yes", "--force takes no value"},
           Row{"rip --track 1 --output " + out + " -qz", "unknown option -qz"},
           Row{"rip --track 1 --output=", "--output takes a file name, not \"\""},
           Row{"frobnicate", "corvane: unknown command \"frobnicate\" (see corvane --help)"},
           Row{"", "corvane: no command given (see corvane --help)"},
           Row{"drives extra", "corvane drives: unexpected word \"extra\""},
           Row{"rip --track 1 --output " + out + " --drive DD",
               "--drive takes a drive letter (D or D:) or an index from 0 to 25, not \"DD\""},
           Row{"rip --track 1 --output " + out + " --format flac",
               "--format takes wav, acm, mp3, ogg, ape or wma, not \"flac\""},
       }) {
    SCOPED_TRACE(r.words);
    testutil::RunResult result = Tool(image + " " + r.words);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(Lines(result.error), 1u) << result.error;
    EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("--help)\n"), std::string::npos) << result.error;
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.wav")));
  }
}

TEST_F(CommandLine, OptionsComeAnywhereWithEitherFormAndTheLastCounts) {
  // The image after the command, --name=value, a repeated title: the last one is the tag.
  // Flags go together as -qy; a value that starts with one - is a value.
  const std::string out = dir.File("t.wav");
  testutil::WriteFile(out, {});
  testutil::RunResult r = Tool("rip --track=1 --title First --output=" + Quote(out) + " " + image +
                               " --title=--Second -qy --title Third --comment=--x --comment -qy");
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.error, "");  // -q
  EXPECT_EQ(testutil::MutagenTags(out), "ICMT=-qy\nINAM=Third\nITRK=1\n");
  // "--" ends the options: what follows is a word, even when it looks like one.
  r = Tool(image + " rip --track 1 --output " + Quote(dir.File("u.wav")) + " -- --title");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.error.find("unexpected word \"--title\""), std::string::npos) << r.error;
}

TEST_F(CommandLine, EveryCommandHasHelpAndTheToolAVersion) {
  for (const std::string command : {"drives", "toc", "rip", "read", "image", "codecs", "help"}) {
    SCOPED_TRACE(command);
    for (const std::string& words :
         {command + " --help", command + " -h", "help " + command, "--help " + command,
          // Help wins over whatever else is wrong with the line.
          command + " --no-such-option --track x -h"}) {
      testutil::RunResult r = Tool(words);
      EXPECT_EQ(r.status, 0) << words << "\n" << r.error;
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.output.rfind("usage: corvane [--image FILE.cue]... " + command, 0), 0u)
          << words << "\n"
          << r.output;
      EXPECT_NE(r.output.find("  -h, --help"), std::string::npos);
    }
  }
  testutil::RunResult rip = Tool("rip --help");
  for (const char* promise : {"--track T --output FILE|- [OPTIONS]", "(default: 2)", "LAME's -V 2",
                              "0 fast (1000)", "(default: 1)"})
    EXPECT_NE(rip.output.find(promise), std::string::npos) << promise;
  testutil::RunResult tool = Tool("--help");
  EXPECT_EQ(tool.status, 0);
  for (const char* part : {"Commands:", "  rip ", "Exit status:", "standard error"})
    EXPECT_NE(tool.output.find(part), std::string::npos) << part;
  testutil::RunResult version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("corvane 0.", 0), 0u) << version.output;
}

// What a command prints is part of its result: when standard output takes nothing (a full
// disk) the command fails and says so; when its reader goes away it ends as SIGPIPE would.
TEST_F(CommandLine, OutputThatCannotBeWrittenFailsTheCommand) {
  for (const std::string& words : {image + " toc", image + " toc --json", image + " drives",
                                   std::string("codecs --json"), std::string("--help")}) {
    SCOPED_TRACE(words);
    testutil::RunResult full = testutil::Tool(words + " > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.error.find("cannot write to standard output"), std::string::npos)
        << full.error;
  }
  // The reader is gone before anything is written.
  testutil::RunResult gone =
      testutil::Run("bash -c " + Quote("(sleep 0.3; exec " + Quote(testutil::Cli()) +
                                       " codecs --json) | true; echo ${PIPESTATUS[0]}"));
  EXPECT_EQ(gone.output, "141\n") << gone.error;
}

}  // namespace corvane
