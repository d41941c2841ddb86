// Output faults: what a host sees of a rip whose file cannot be written, for every format.
// Each row rips track 2 (5 s) of a disc image to a destination that fails it, and checks
// the one event that ends the rip, that no Done came, and that nothing of the user's (a file
// in the way, a device node, the disc image) was changed. The control serves a good rip
// afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/PatternDisc.h"
#include "fixtures/TestDisc.h"
#include "fixtures/ToolRun.h"
#include "platform/dll/DynamicLibrary.h"
#include "tests/faults/RipRig.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Format {
  corvane::eConvertTo format;
  const char* name;
  const char* extension;
};

const Format kFormats[] = {
    {corvane::CONVERT_TO_WAV, "Wav", "wav"}, {corvane::CONVERT_TO_ACM, "Acm", "wav"},
    {corvane::CONVERT_TO_MP3, "Mp3", "mp3"}, {corvane::CONVERT_TO_WMA, "Wma", "wma"},
    {corvane::CONVERT_TO_OGG, "Ogg", "ogg"}, {corvane::CONVERT_TO_APE, "Ape", "ape"},
};

// A device node of our own with the numbers of a system one (never the system's node).
struct Node {
  std::string path;
  dev_t device;
  mode_t type;
};

// What the row's destination is, and what must be true of it afterwards.
struct Scene {
  testutil::PatternDisc disc;
  testutil::TempDir dir;
  std::string folder = disc.CuePath().substr(0, disc.CuePath().size() - 9);
  std::unique_ptr<testutil::FullDisk> full;
  std::unique_ptr<testutil::LockedFolder> locked;
  std::vector<std::string> hidden;  // system library names hidden from the loader
  std::vector<std::vector<std::string>> saved;
  // Files of the user's that the rip must leave as they were, with their bytes.
  std::vector<std::pair<std::string, Bytes>> kept;
  std::vector<Node> nodes;
  std::string note;  // what the fault was made with, for the test's output
  // The reading end of a pipe and a writer of the test's own that keeps the reads waiting
  // until the rip has written; a thread takes everything.
  int reader = -1, keeper = -1;
  bool piping = false;
  std::thread reading;
  std::atomic<bool> leaving{false};
  Bytes piped;

  ~Scene() {
    for (size_t i = 0; i < hidden.size(); ++i) platform::SetLibraryFiles(hidden[i], saved[i]);
    EndPipe();
  }
  std::string Pipe(bool read) {
    std::string path = MakeNode(S_IFIFO, 0, 0);
    if (path.empty() || !read) return path;
    piping = true;
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    keeper = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ::fcntl(reader, F_SETFL, 0);
    reading = std::thread([this] {
      uint8_t buffer[65536];
      for (ssize_t n; !leaving && (n = ::read(reader, buffer, sizeof buffer)) != 0;)
        if (n > 0)
          piped.insert(piped.end(), buffer, buffer + n);
        else if (errno != EINTR)
          break;
      ::close(reader);
    });
    return path;
  }
  // The reader sees the end once the rip's side is closed too.
  void EndPipe() {
    if (keeper >= 0) ::close(std::exchange(keeper, -1));
    if (reading.joinable()) reading.join();
  }
  // The reader goes away after the next bytes it gets: what is written later has nowhere to
  // go. (It cannot be waited for here: the rip, which wakes it, waits for this handler.)
  void LeavePipe() {
    leaving = true;
    if (keeper >= 0) ::close(std::exchange(keeper, -1));
  }
  void Keep(const std::string& path) { kept.emplace_back(path, testutil::ReadFile(path)); }
  void UsersFile(const std::string& path) {
    testutil::WriteFile(path, testutil::PatternBytes(5000, 9));
    Keep(path);
  }
  std::string MakeNode(mode_t type, int major, int minor) {
    std::string path = dir.File(type == S_IFIFO ? "pipe" : "node");
    dev_t device = makedev(unsigned(major), unsigned(minor));
    if (::mknod(path.c_str(), type | 0666, device) != 0) return {};
    nodes.push_back({path, device, type});
    return path;
  }
  void Hide(const std::string& library, std::vector<std::string> files = {}) {
    hidden.push_back(library);
    saved.push_back(platform::LibraryFiles(library));
    if (files.empty()) files = {"/nonexistent/" + library + ".so"};
    platform::SetLibraryFiles(library, files);
  }
};

// A row: its destination, and the one event that must end its rip.
struct Row {
  std::string name;
  Format format;
  std::function<std::string(Scene&)> destination;  // made before the rip; "" skips the row
  // The whole event ({path} the destination, {reason} the locked folder's), or only the
  // reason that must end it, before the path; empty: the full disk's reason.
  std::string end;
  bool fileLeft = false;  // whether a file of the rip's may be left at the destination
  std::function<void(Scene&)> midway = nullptr;  // at the fifth block
  // The Ogg Vorbis libraries are not all there: the control offers no bitrates either.
  bool noOggBitrates = false;
};

// Whether anything is at `path`; false for a path the system cannot even look up.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

std::string Filled(std::string pattern, const std::string& path, const Scene& scene) {
  for (size_t at; (at = pattern.find("{path}")) != std::string::npos;) pattern.replace(at, 6, path);
  std::string reason = scene.full     ? scene.full->Reason()
                       : scene.locked ? scene.locked->Reason()
                                      : std::string();
  for (size_t at; (at = pattern.find("{reason}")) != std::string::npos;)
    pattern.replace(at, 8, reason);
  return pattern;
}

std::string Init(const std::string& reason) {
  return "Error 5 Could not init encoder (Track 2): " + reason;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Format& f : kFormats) {
    std::string file = std::string("out.") + f.extension;
    // The disk is full before the first byte.
    rows.push_back({std::string("DiskFullFromTheStart") + f.name, f,
                    [file](Scene& s) {
                      s.full = std::make_unique<testutil::FullDisk>(0);
                      s.note = s.full->What();
                      return s.full->Folder() + "/" + file;
                    },
                    "", true});
    // The disk fills during the rip.
    rows.push_back({std::string("DiskFullDuringTheRip") + f.name, f,
                    [file](Scene& s) {
                      s.full = std::make_unique<testutil::FullDisk>(24 * 1024);
                      s.note = s.full->What();
                      return s.full->Folder() + "/" + file;
                    },
                    "", true});
    rows.push_back({std::string("FolderThatCannotBeWritten") + f.name, f,
                    [file](Scene& s) {
                      s.locked = std::make_unique<testutil::LockedFolder>();
                      return s.locked->Folder() + "/" + file;
                    },
                    Init("{reason}: {path}")});
    rows.push_back({std::string("PathThatIsAFolder") + f.name, f,
                    [](Scene& s) {
                      std::string folder = s.dir.File("music");
                      fs::create_directory(folder);
                      s.UsersFile(folder + "/song.wav");
                      return folder;
                    },
                    Init("Is a directory: {path}")});
    rows.push_back({std::string("PathTooLong") + f.name, f,
                    [file](Scene& s) { return s.dir.File(std::string(300, 'x') + file); },
                    Init("File name too long: {path}")});
    rows.push_back({std::string("PathInAFolderThatIsMissing") + f.name, f,
                    [file](Scene& s) { return s.dir.File("missing/" + file); },
                    Init("No such file or directory: {path}")});
    rows.push_back({std::string("OutputIsTheImagesBinFile") + f.name, f,
                    [](Scene& s) { return s.folder + "/disc.bin"; },
                    "Error 12 The output file belongs to the disc in drive {drive}: (Track 2): "
                    "{path}"});
    rows.push_back({std::string("OutputIsALinkToTheImagesWaveFile") + f.name, f,
                    [file](Scene& s) {
                      std::string link = s.dir.File(file);
                      fs::create_hard_link(s.folder + "/tail.wav", link);
                      return link;
                    },
                    "Error 12 The output file belongs to the disc in drive {drive}: (Track 2): "
                    "{path}"});
    // A node of the full device's numbers takes no byte: a full disk that can never be
    // removed or replaced.
    rows.push_back({std::string("DeviceNodeThatTakesNothing") + f.name, f,
                    [](Scene& s) { return s.MakeNode(S_IFCHR, 1, 7); }, ""});
    // A node of the null device's numbers takes every byte: the rip is done.
    rows.push_back({std::string("DeviceNodeThatTakesEverything") + f.name, f,
                    [](Scene& s) { return s.MakeNode(S_IFCHR, 1, 3); }, "Done"});
    // Pipes: a Monkey's Audio file cannot go through one at all.
    const bool ape = f.format == corvane::CONVERT_TO_APE;
    const std::string noPipe =
        Init("a Monkey's Audio file is completed at its start, which a pipe cannot take: {path}");
    rows.push_back({std::string("PipeThatNobodyReads") + f.name, f,
                    [](Scene& s) { return s.Pipe(false); },
                    ape ? noPipe : Init("no program is reading from the pipe: {path}")});
    rows.push_back({std::string("PipeWithAReader") + f.name, f,
                    [](Scene& s) { return s.Pipe(true); }, ape ? noPipe : "Done"});
    rows.push_back({std::string("PipeWhoseReaderGoesAway") + f.name, f,
                    [](Scene& s) { return s.Pipe(true); }, ape ? noPipe : "Broken pipe", false,
                    [](Scene& s) { s.LeavePipe(); }});
  }
  // Codec libraries the loader cannot find, over a file of the user's that must survive.
  struct Missing {
    const char* name;
    corvane::eConvertTo format;
    const char* library;
    std::vector<std::string> files;  // what is left of it
    const char* reason;
  };
  for (const Missing& m : {
           Missing{"Lame",
                   corvane::CONVERT_TO_MP3,
                   "lame_enc.dll",
                   {},
                   "lame_enc.dll cannot be loaded: /nonexistent/lame_enc.dll.so: cannot open "
                   "shared object file: No such file or directory"},
           Missing{"Ogg",
                   corvane::CONVERT_TO_OGG,
                   "ogg.dll",
                   {},
                   "ogg.dll cannot be loaded: /nonexistent/ogg.dll.so: cannot open shared "
                   "object file: No such file or directory"},
           Missing{"Vorbis",
                   corvane::CONVERT_TO_OGG,
                   "vorbis.dll",
                   {},
                   "vorbis.dll cannot be loaded: /nonexistent/vorbis.dll.so: cannot open "
                   "shared object file: No such file or directory"},
           Missing{"VorbisEncoderSetUp",
                   corvane::CONVERT_TO_OGG,
                   "vorbis.dll",
                   {"libvorbis.so.0"},
                   "Export missing!"},
       }) {
    Format f{m.format, m.name, m.format == corvane::CONVERT_TO_MP3 ? "mp3" : "ogg"};
    rows.push_back({std::string("CodecLibraryMissing") + m.name, f,
                    [m](Scene& s) {
                      s.Hide(m.library, m.files);
                      std::string path = s.dir.File("users.ogg");
                      s.UsersFile(path);
                      return path;
                    },
                    Init(m.reason), false, nullptr, m.format == corvane::CONVERT_TO_OGG});
  }
  return rows;
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Output : public testing::TestWithParam<Row> {};

TEST_P(Output, Row) {
  const Row& row = GetParam();
  Scene scene;
  for (const char* file : {"disc.bin", "disc.cue", "tail.wav"})
    scene.Keep(scene.folder + "/" + file);
  std::string path = row.destination(scene);
  if (path.empty()) GTEST_SKIP() << "this machine makes no device nodes";
  if (!scene.note.empty()) std::printf("[ full disk ] %s\n", scene.note.c_str());
  std::string end = Filled(row.end, path, scene);
  for (size_t at; (at = end.find("{drive}")) != std::string::npos;)
    end.replace(at, 7, 1, scene.disc.Letter());
  bool existed = Exists(path);

  // Recreated after the scene's libraries are hidden: encoders load theirs at Init.
  auto rig = std::make_unique<testutil::RipRig>(scene.disc.Letter());
  // The WAV writer serves both formats: the compressed one only for its own rows.
  if (row.format.format == corvane::CONVERT_TO_ACM)
    rig->Control()->SetACM("IMA ADPCM", "22.050 kHz, 4 Bit, Stereo");
  rig->onProgress = [&](int count) {
    if (count == 5 && row.midway) row.midway(scene);
  };
  {
    testutil::Watchdog watchdog(row.name, std::chrono::seconds(20));
    rig->Rip(2, row.format.format, path);
    scene.EndPipe();
  }
  std::vector<std::string> ends = rig->Ends();
  ASSERT_EQ(ends.size(), 1u) << testing::PrintToString(ends);
  RecordProperty("end", ends[0]);
  if (row.end.empty() || (end != "Done" && end.rfind("Error ", 0) != 0)) {
    // A destination that takes no more: the system's reason (the row's, or the disk's) and
    // the path, after the text of whichever step it broke.
    std::string reason = !row.end.empty() ? end
                         : scene.full     ? scene.full->Reason()
                                          : std::string("No space left on device");
    EXPECT_EQ(ends[0].rfind("Error ", 0), 0u) << ends[0];
    EXPECT_TRUE(ends[0].ends_with(std::string(": ").append(reason).append(": ").append(path)))
        << ends[0];
  } else {
    EXPECT_EQ(ends[0], end);
  }
  if (end != "Done") {
    EXPECT_EQ(std::count(rig->events.begin(), rig->events.end(), "Done"), 0);
  }

  // Nothing of the user's changed: files in the way, the image, the nodes.
  for (const auto& [file, bytes] : scene.kept) {
    EXPECT_TRUE(fs::exists(file)) << file << " is gone";
    if (fs::exists(file)) {
      EXPECT_TRUE(testutil::ReadFile(file) == bytes) << file << " was changed";
    }
  }
  for (const Node& node : scene.nodes) {
    struct stat st {};
    ASSERT_EQ(::lstat(node.path.c_str(), &st), 0) << node.path << " is gone";
    EXPECT_EQ(st.st_mode & S_IFMT, node.type) << node.path << " was replaced";
    if (node.type != S_IFIFO) {
      EXPECT_EQ(st.st_rdev, node.device) << node.path << " was replaced";
    }
  }
  if (scene.full) {
    EXPECT_TRUE(scene.full->UsersFileIntact());
  }
  // What went through a pipe is the track: the WAV writer's to the byte, the others'
  // decoding to its length within a codec frame.
  if (scene.piping && end == "Done") {
    {
      std::string file = scene.dir.File(std::string("piped.") + row.format.extension);
      testutil::WriteFile(file, scene.piped);
      // Track 2 as ripped: up to track 3's INDEX 01, its pregap included (5 s).
      const Bytes track = scene.disc.Blocks(450, 375);
      if (row.format.format == corvane::CONVERT_TO_WAV) {
        Bytes data = testutil::WavDataChunk(file);
        EXPECT_TRUE(data == track) << data.size() << " bytes of " << track.size();
      } else {
        std::string errors;
        Bytes decoded = testutil::DecodeWithFfmpeg(file, "s16le", &errors);
        // The compressed WAV rows' format is 22.05 kHz stereo.
        double perSecond = row.format.format == corvane::CONVERT_TO_ACM ? 88200 : 176400;
        EXPECT_NEAR(double(decoded.size()) / perSecond, 5.0, 0.1) << file << errors;
      }
    }
  }
  if (!existed && !row.fileLeft && end != "Done") {
    EXPECT_FALSE(Exists(path)) << "a failed rip left " << path;
  }

  if (row.noOggBitrates) {
    int32_t lowest = -1, highest = -1;
    EXPECT_FALSE(rig->Control()->OGGBitrateRange(lowest, highest));
    EXPECT_EQ(lowest + highest, 0);
  }

  // The control is ready for the next rip, once the fault is gone.
  scene.full.reset();
  for (size_t i = 0; i < scene.hidden.size(); ++i)
    platform::SetLibraryFiles(scene.hidden[i], scene.saved[i]);
  scene.hidden.clear();
  ASSERT_EQ(rig->Control()->Init(), 0);
  rig->Select(scene.disc.Letter());
  rig->Control()->ConvertLengthSec(1);
  std::string good = scene.dir.File(std::string("good.") + row.format.extension);
  EXPECT_EQ(rig->Rip(2, row.format.format, good), "Done");
}

INSTANTIATE_TEST_SUITE_P(Faults, Output, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// The same faults met through the corvane tool, which writes a file that exists under a
// name of its own until the rip is done: the user's file at the path is never touched, and
// what a failed rip made is removed.
struct ToolRow {
  const char* name;
  const char* format;
  std::function<std::string(Scene&)> destination;  // the output path
  std::string says;                                // a part of the one message
};

const ToolRow kToolRows[] = {
    {"ToolOnAFullDiskOverAUsersWavFile", "wav",
     [](Scene& s) {
       s.full = std::make_unique<testutil::FullDisk>(24 * 1024);
       s.note = s.full->What();
       s.UsersFile(s.full->Folder() + "/song.wav");
       return s.full->Folder() + "/song.wav";
     },
     "{reason}: "},
    {"ToolOnAFullDiskOverAUsersMp3File", "mp3",
     [](Scene& s) {
       s.full = std::make_unique<testutil::FullDisk>(24 * 1024);
       s.note = s.full->What();
       s.UsersFile(s.full->Folder() + "/song.mp3");
       return s.full->Folder() + "/song.mp3";
     },
     "{reason}: "},
    {"ToolIntoAFolderThatCannotBeWritten", "ogg",
     [](Scene& s) {
       s.locked = std::make_unique<testutil::LockedFolder>();
       return s.locked->Folder() + "/song.ogg";
     },
     "{reason}"},
    {"ToolToAPipeThatNobodyReads", "mp3", [](Scene& s) { return s.Pipe(false); },
     "no program is reading from the pipe: "},
};

void PrintTo(const ToolRow& row, std::ostream* out) {
  *out << row.name;
}

class OutputThroughTheTool : public testing::TestWithParam<ToolRow> {};

TEST_P(OutputThroughTheTool, Row) {
  const ToolRow& row = GetParam();
  Scene scene;
  std::string path = row.destination(scene);
  if (path.empty()) GTEST_SKIP() << "this machine makes no device nodes";
  if (!scene.note.empty()) std::printf("[ full disk ] %s\n", scene.note.c_str());
  testutil::RunResult run;
  {
    testutil::Watchdog watchdog(row.name, std::chrono::seconds(20));
    run = testutil::Tool("-q --image " + testutil::Quote(scene.disc.CuePath()) + " rip --drive " +
                         std::string(1, scene.disc.Letter()) + " --track 2 --force --format " +
                         row.format + " --output " + testutil::Quote(path));
  }
  EXPECT_EQ(run.status, 1) << run.error;
  EXPECT_NE(run.error.find(Filled(row.says, path, scene)), std::string::npos) << run.error;
  for (const auto& [file, bytes] : scene.kept) {
    ASSERT_TRUE(fs::exists(file)) << file << " is gone";
    EXPECT_TRUE(testutil::ReadFile(file) == bytes) << file << " was changed";
  }
  // Nothing the rip made is left beside it.
  std::string folder = fs::path(path).parent_path().string();
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path() << " was left";
  if (scene.full) {
    EXPECT_TRUE(scene.full->UsersFileIntact());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputThroughTheTool, testing::ValuesIn(kToolRows),
                         [](const testing::TestParamInfo<ToolRow>& info) {
                           return info.param.name;
                         });

// Tracks encoded on threads of their own fail on a full disk as one after the other do:
// each message names the track that failed, not the one-track image its encoder read.
TEST(OutputThroughRipDisc, EachTrackThatFailsIsNamedByItsOwnNumber) {
  Scene scene;
  scene.full = std::make_unique<testutil::FullDisk>(24 * 1024);
  std::printf("[ full disk ] %s\n", scene.full->What().c_str());
  testutil::RunResult run;
  {
    testutil::Watchdog watchdog("rip-disc --jobs", std::chrono::seconds(20));
    run = testutil::Tool("-q --image " + testutil::Quote(scene.disc.CuePath()) +
                         " rip-disc --drive " + std::string(1, scene.disc.Letter()) +
                         " --no-lookup --jobs 3 --format mp3 --output-dir " +
                         testutil::Quote(scene.full->Folder()));
  }
  EXPECT_EQ(run.status, 1) << run.error;
  const std::regex failed("track ([0-9]+) failed: [^\n]*\\(Track ([0-9]+), code");
  int named = 0;
  for (auto it = std::sregex_iterator(run.error.begin(), run.error.end(), failed);
       it != std::sregex_iterator(); ++it, ++named)
    EXPECT_EQ((*it)[1].str(), (*it)[2].str()) << it->str();
  EXPECT_EQ(named, 3) << run.error;  // tracks 2 to 4: the first is data
  EXPECT_TRUE(scene.full->UsersFileIntact());
}

// A disc image too large for its disk: the reason is told and nothing is left behind.
TEST(OutputThroughRipDisc, AnImageThatDoesNotFitSaysWhyAndLeavesNothing) {
  Scene scene;
  scene.full = std::make_unique<testutil::FullDisk>(64 * 1024);
  if (!scene.full->Mounted()) GTEST_SKIP() << "no tmpfs of its own";
  testutil::WriteWav(scene.dir.File("music.wav"), testutil::MusicPcm(2.0));
  testutil::RunResult run =
      testutil::Tool("image create --output " + testutil::Quote(scene.full->Folder() + "/i.cue") +
                     " " + testutil::Quote(scene.dir.File("music.wav")));
  EXPECT_EQ(run.status, 1) << run.error;
  EXPECT_NE(run.error.find("/i.bin: cannot write it: " + scene.full->Reason()), std::string::npos)
      << run.error;
  for (const auto& entry : fs::directory_iterator(scene.full->Folder()))
    EXPECT_EQ(entry.path().filename(), "users-file");
  EXPECT_TRUE(scene.full->UsersFileIntact());
}

// A disk with room for the track but not for the playlist, the cue sheet and the log: the
// track stays, each of the others is named with the reason, and the run is a failure.
TEST(OutputThroughRipDisc, TheDiscsFilesThatDoNotFitAreNamedWithTheReason) {
  Scene scene;
  const std::string rip = "-q --image " + testutil::Quote(scene.disc.CuePath()) +
                          " rip-disc --drive " + std::string(1, scene.disc.Letter()) +
                          " --no-lookup --tracks 4 --format wav --name '%t.%e' --output-dir ";
  testutil::RunResult run = testutil::Tool(rip + testutil::Quote(scene.dir.Path()));
  ASSERT_EQ(run.status, 0) << run.error;
  const std::string track = "/Track 04.wav";
  const Bytes whole = testutil::ReadFile(scene.dir.Path() + track);
  scene.full = std::make_unique<testutil::FullDisk>(whole.size());
  if (!scene.full->Mounted())
    GTEST_SKIP() << "no tmpfs of its own: a file-size limit holds no log back";
  run = testutil::Tool(rip + testutil::Quote(scene.full->Folder()));
  EXPECT_EQ(run.status, 1) << run.error;
  for (const char* file : {".m3u", ".cue", ".log"})
    EXPECT_NE(
        run.error.find(std::string("Unknown Album") + file + ".part: " + scene.full->Reason()),
        std::string::npos)
        << file << ": " << run.error;
  EXPECT_TRUE(testutil::ReadFile(scene.full->Folder() + track) == whole);
  for (const auto& entry : fs::directory_iterator(scene.full->Folder()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path() << " was left";
  EXPECT_TRUE(scene.full->UsersFileIntact());
}

}  // namespace

}  // namespace corvane
