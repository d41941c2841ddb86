/*
 * Drives a whole cCorvane control against disc images and checks its events, the files it makes
 * and its answers to queries. The Control fixture gives a test its own main context, loop,
 * recorder and control, while the main disc image is shared by the suite. Rip sets the properties,
 * asks for the rip and serves the loop; the Recorder writes down what the control raises and quits
 * the loop at an end event. The tests then compare that list of events, and the audio read back
 * from the file, with the disc's own bytes. Drives are found at Init, so an image must be attached
 * before it.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/DiscImage.h"
#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"
#include "platform/acm/AcmRegistry.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

using corvane::cCorvane;
using testutil::TestDisc;
using Bytes = std::vector<uint8_t>;

namespace {

// 44100 samples a second, two channels, two bytes each.
constexpr int32_t kBytesPerSecond = 176400;
// The audio bytes between two Progress events of a WAV rip. The tests work out file sizes from it:
// a rip stopped in its third Progress has written 3 * 8000 = 24000 bytes.
constexpr int32_t kWavBlock = 8000;

// Every event, in order, as text: "Progress 42", "Done", "Error 3 Could not open: 0".
struct Recorder : corvane::cCorvaneEvents {
  std::vector<std::string> events;
  std::vector<int32_t> progress;
  // Runs inside the control's own call to Progress, so a handler here can cancel, throw, or even
  // destroy the control in the middle of a rip.
  std::function<void(int32_t)> onProgress;
  std::function<void()> onEnd;  // after Done, Aborted or Error
  corvane::MainLoop* loop = nullptr;

  // The event is recorded before the handler runs, so it is in the list even when the handler
  // throws or destroys the control.
  void Progress(int32_t p) override {
    events.push_back("Progress " + std::to_string(p));
    progress.push_back(p);
    if (onProgress) onProgress(p);
  }
  void Done() override { End("Done"); }
  void Aborted() override { End("Aborted"); }
  void Error(int32_t n, const std::string& text) override {
    End("Error " + std::to_string(n) + " " + text);
  }
  // The loop is told to quit before onEnd runs, so a rip started from onEnd is left for the next
  // Serve and its events do not mix with those of the first.
  void End(const std::string& event) {
    events.push_back(event);
    if (loop) loop->Quit();
    if (onEnd) onEnd();
  }
  // Counts by the beginning of the text: "Progress" takes in the percentages as well, while
  // "Progress 100" stands for that value alone because progress ends at 100.
  size_t Count(const std::string& prefix) const {
    return size_t(std::count_if(events.begin(), events.end(),
                                [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
};

// Track 1 and 3 are exactly 60 s and 60 s less a frame; track 2 is 20 s of music plus 7
// sectors, so that it is a multiple of neither the WAV block nor the 4-sector read.
struct Disc {
  // Track 2 is 1507 sectors, 3544464 bytes: 443 blocks of 8000 and a last one of 464, and 376
  // reads of four sectors with three sectors over. Track 3 lasts 4574 / 75 = 60.99 s, which the
  // length queries give as 60.
  Disc()
      : disc({TestDisc::Pattern(4500, 1), TestDisc::Sectors(testutil::MusicPcm(20.2), 1507),
              TestDisc::Pattern(4574, 3)}) {}
  TestDisc disc;
};

// Made once for the suite because the tests only read it. A test that sets faults on its drive
// must clear them, or the tests after it meet them too.
Disc* shared_disc = nullptr;

// A device node that takes no byte, as a full disk: our own twin of /dev/full where nodes
// may be made, so that a test that went wrong could never remove the machine's.
std::string FullDevice(const testutil::TempDir& dir) {
  std::string node = dir.File("full");
  // Making a node needs privilege, so an ordinary user falls through to the system's device.
  // Opening it succeeds and writing to it fails with "No space left on device".
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return node;
  return "/dev/full";
}

// A folder no file may be made in: root may write into any folder of an ordinary file
// system, but not into sysfs.
std::string LockedFolder(const testutil::TempDir& dir) {
  if (::geteuid() == 0) return "/sys";
  std::string folder = dir.File("locked");
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  return folder;
}

// A disc whose first track is track 2 (tracks 2 and 3, 2 s each), attached while it lives.
struct LaterDisc {
  // The files must be there before the sheet is attached. 300 sectors are 4 s, and the index at
  // 00:02:00 splits them into two tracks of 150. A control sees the new drive after its next Init.
  LaterDisc() {
    testutil::WriteFile(dir.File("later.bin"), TestDisc::Pattern(300, 11));
    testutil::WriteFile(dir.File("later.cue"), [] {
      std::string cue =
          "FILE \"later.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
          "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n";
      return Bytes(cue.begin(), cue.end());
    }());
    letter = corvane::AttachDiscImage(dir.File("later.cue"));
  }
  // The image is detached here, before the members are destroyed, so the folder object still lives
  // while the drive is in use.
  ~LaterDisc() { corvane::DetachDiscImage(letter); }
  testutil::TempDir dir;
  char letter = 0;
};

// Holds what one test needs to run a control on its own thread. The recorder is a plain member and
// outlives the control, which keeps a pointer to it.
struct Control : ::testing::Test {
  static void SetUpTestSuite() { shared_disc = new Disc; }
  static void TearDownTestSuite() {
    delete shared_disc;
    shared_disc = nullptr;
  }

  // Each test serves a main context of its own, the thread's default while it runs.
  GMainContext* context = g_main_context_new();
  testutil::TempDir dir;
  Recorder recorder;
  std::unique_ptr<corvane::MainLoop> loop;
  std::unique_ptr<cCorvane> control;

  void SetUp() override {
    // The context becomes the thread's default before the loop and the control are made, so both
    // work on it. The drive is selected last, since the list of drives exists after Init.
    g_main_context_push_thread_default(context);
    loop = std::make_unique<corvane::MainLoop>();
    recorder.loop = loop.get();
    control = std::make_unique<cCorvane>(&recorder);
    ASSERT_EQ(control->Init(), 0);
    SelectDiscDrive(*control);
  }
  // Takes things down in the reverse order: the control goes while its loop, recorder and context
  // still exist, and the context is dropped when nothing uses it any more. A test may have
  // destroyed the control already; reset is then harmless.
  void TearDown() override {
    control.reset();
    loop.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // A source on the test's context that sets `flag` (and ends the loop) after `ms`.
  GSource* After(guint ms, bool* flag) {
    // Lives on the heap because the callback runs long after this function returned. The source
    // owns it and deletes it through the destroy notify, whether the timer fired or was removed
    // first.
    struct Target {
      bool* flag;
      corvane::MainLoop* loop;
    };
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(
        source,
        [](gpointer p) {
          auto* t = static_cast<Target*>(p);
          *t->flag = true;
          t->loop->Quit();
          // Fires once; the source takes itself off the context.
          return gboolean(G_SOURCE_REMOVE);
        },
        new Target{flag, loop.get()}, [](gpointer p) { delete static_cast<Target*>(p); });
    g_source_attach(source, context);
    // The caller gets the reference from g_timeout_source_new and must unref it. The context holds
    // one of its own while the source is attached, so the timer still runs if the caller lets go
    // at once.
    return source;
  }

  const TestDisc& Image() const { return shared_disc->disc; }

  // The drive index of the test disc (or of the drive at `letter`) among every drive the
  // control found.
  int32_t DiscIndex(cCorvane& c, char letter = 0) {
    std::vector<std::string> devices = c.GetDevices();
    // The names in the device list begin with the drive letter, a colon and a space. Letter 0
    // stands for the shared disc.
    std::string prefix = std::string(1, letter ? letter : Image().Letter()) + ": ";
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].rfind(prefix, 0) == 0) return int32_t(i);
    // The failure is noted but the test goes on, with an index that the control refuses as a
    // drive.
    ADD_FAILURE() << "the test disc is not among the drives";
    return -1;
  }
  void SelectDiscDrive(cCorvane& c, char letter = 0) { c.DeviceIndex(DiscIndex(c, letter)); }

  // Serves the loop until an event ends it; a guard ends a test that would hang.
  void Serve() {
    // The guard's callback writes to this local variable, so the source is destroyed before the
    // function returns. Destroying it after it fired is allowed. When it fires it also quits the
    // loop, so a missing event costs two minutes and a failed test, not a hang.
    bool expired = false;
    GSource* guard = After(120000, &expired);
    loop->Run();
    g_source_destroy(guard);
    g_source_unref(guard);
    EXPECT_FALSE(expired) << "the awaited event never came";
  }

  // Rips with the given settings and serves the loop until the rip has ended.
  std::string Rip(int32_t track, corvane::eConvertTo format = corvane::CONVERT_TO_WAV,
                  int32_t start = 0, int32_t length = 0, const std::string& name = "out.wav") {
    return RipTo(dir.File(name), track, format, start, length);
  }
  std::string RipTo(const std::string& path, int32_t track,
                    corvane::eConvertTo format = corvane::CONVERT_TO_WAV, int32_t start = 0,
                    int32_t length = 0) {
    // The five properties are set anew for each rip, so a start or length from an earlier rip
    // cannot leak into this one. Start 0 with length 0 means the whole track.
    control->TrackNumber(track);
    control->ConvertTo(format);
    control->DestinationFileName(path);
    control->ConvertStartFromSec(start);
    control->ConvertLengthSec(length);
    // Rip returns before the job has begun; the audio is read and the file is written while Serve
    // runs the loop.
    control->Rip();
    Serve();
    return path;
  }

  static Bytes Slice(const Bytes& b, size_t from, size_t count) {
    // Both ends are cut to what the buffer holds, so a slice beyond the end is empty or short and
    // never reads outside it.
    from = std::min(from, b.size());
    count = std::min(count, b.size() - from);
    return Bytes(b.begin() + long(from), b.begin() + long(from + count));
  }

  void ExpectProgressInRangeAndRising() {
    for (size_t i = 0; i < recorder.progress.size(); ++i) {
      EXPECT_GE(recorder.progress[i], 0);
      EXPECT_LE(recorder.progress[i], 100);
      // Equal neighbours are allowed: the 444 blocks of track 2 share 101 possible values. Clear
      // the recorder between rips, or the second rip's low values look like a fall.
      if (i) {
        EXPECT_GE(recorder.progress[i], recorder.progress[i - 1]) << "at event " << i;
      }
    }
  }
};

TEST_F(Control, WholeTrackIsTheDiscsTrackByteForByte) {
  control->Cancel();  // before the rip: no effect on it
  std::string path = Rip(2);
  const Bytes& track = Image().Track(2);
  Bytes data = testutil::WavDataChunk(path);
  EXPECT_EQ(data.size(), track.size());
  EXPECT_TRUE(data == track) << "the ripped audio differs from the disc's";
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "pcm_s16le");
  EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), "44100");
  EXPECT_EQ(testutil::Probe(path, "stream=channels"), "2");

  // One Progress per block but the last, then 100 and Done.
  size_t blocks = (track.size() + kWavBlock - 1) / kWavBlock;
  // For track 2 this is 444 blocks. The first 443 raise a Progress each, the last one gives way to
  // "Progress 100" at index 443, and "Done" follows at index 444, which makes 445 events.
  ASSERT_EQ(recorder.events.size(), blocks + 1);
  EXPECT_EQ(recorder.events[blocks - 1], "Progress 100");
  EXPECT_EQ(recorder.events[blocks], "Done");
  EXPECT_EQ(recorder.Count("Progress"), blocks);
  EXPECT_EQ(recorder.Count("Progress 100"), 1u) << "100 before the last block";
  ExpectProgressInRangeAndRising();
  // The first block is about 0.2 % of the track, so a high first value would mean that progress is
  // measured against the wrong length.
  EXPECT_LT(recorder.progress.front(), 5);
}

// Runs one refused rip after another on the same control. A row gives the settings, the single
// event expected and the state in which the output path must be left.
TEST_F(Control, FailuresBeforeTheFirstBlockRaiseOnlyTheirError) {
  // What a failed start leaves at the output path: nothing, or what stood there before.
  enum class Left { Nothing, AsItWas };
  struct Row {
    int32_t format, track;
    std::string path;
    std::string event;
    Left left = Left::Nothing;
  };
  const std::string cue = Image().Cue();
  // Swaps the four characters of the sheet's extension; the image's audio lies beside it under the
  // same name.
  const std::string bin = cue.substr(0, cue.size() - 4) + ".bin";
  const std::string link = dir.File("link.wav");  // another name for the disc's BIN
  std::filesystem::create_symlink(bin, link);
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  const std::string full = FullDevice(dir);
  const std::string locked = LockedFolder(dir) + "/x.wav";
  const std::string missing = dir.File("missing/x.wav");
  const std::string kept = dir.File("kept.wav");  // a file a refused rip does not touch
  // A thousand bytes of value 7, so that a file emptied or rewritten by a refused rip shows in its
  // size.
  testutil::WriteFile(kept, Bytes(1000, 7));
  // The message names the drive, the track asked for and the path as the caller gave it. For the
  // symbolic link that is the link's own name, not the file it leads to.
  auto ofDisc = [&](int32_t track, const std::string& file) {
    return "Error 12 The output file belongs to the disc in drive " +
           std::string(1, Image().Letter()) + ": (Track " + std::to_string(track) + "): " + file;
  };
  auto init = [](int32_t track, const std::string& reason) {
    return "Error 5 Could not init encoder (Track " + std::to_string(track) + "): " + reason;
  };
  for (const Row& r : {
           // 65537 is 65536 + 1, so cut to 16 bits it would turn into format 1, which the rows
           // below use as a good one. It must be refused as it stands.
           Row{0, 2, dir.File("x.wav"), "Error 2 Doesn't support file format"},
           Row{7, 2, dir.File("x.wav"), "Error 2 Doesn't support file format"},
           Row{65537, 2, dir.File("x.wav"), "Error 2 Doesn't support file format"},
           Row{1, 0, dir.File("x.wav"), "Error 3 Could not open: 0"},
           Row{1, 4, dir.File("x.wav"), "Error 3 Could not open: 4"},
           // A number no track can have is no track; 258 is not track 2 cut to a byte.
           Row{1, 258, dir.File("x.wav"), "Error 3 Could not open: 258"},
           Row{1, -1, dir.File("x.wav"), "Error 3 Could not open: -1"},
           Row{0, 2, kept, "Error 2 Doesn't support file format", Left::AsItWas},
           Row{1, 9, kept, "Error 3 Could not open: 9", Left::AsItWas},
           // Files the system cannot make, each with its reason and path.
           Row{1, 2, missing, init(2, "No such file or directory: " + missing)},
           Row{2, 3, missing, init(3, "No such file or directory: " + missing)},
           Row{1, 2, locked, init(2, "Permission denied: " + locked)},
           Row{1, 2, folder, init(2, "Is a directory: " + folder), Left::AsItWas},
           Row{1, 2, "", init(2, "no file name was given")},
           Row{1, 2, full, init(2, "No space left on device: " + full), Left::AsItWas},
           // Every encoder tells the same reasons, and none removes what it did not make.
           Row{3, 2, folder, init(2, "Is a directory: " + folder), Left::AsItWas},
           Row{4, 2, full, init(2, "No space left on device: " + full), Left::AsItWas},
           Row{4, 2, missing, init(2, "No such file or directory: " + missing)},
           Row{5, 2, locked, init(2, "Permission denied: " + locked)},
           Row{6, 2, full, init(2, "No space left on device: " + full), Left::AsItWas},
           // The disc's own files, by any name, are never opened for writing.
           Row{1, 2, bin, ofDisc(2, bin), Left::AsItWas},
           Row{6, 2, link, ofDisc(2, link), Left::AsItWas},
           Row{3, 1, cue, ofDisc(1, cue), Left::AsItWas},
       }) {
    SCOPED_TRACE(r.event);
    recorder.events.clear();
    std::error_code ignored;
    // The type is taken with links followed, so the link row watches the disc's file behind it. A
    // path where nothing stands gives the type for not found and no exception.
    auto before = std::filesystem::status(r.path, ignored).type();
    // A size of 0 stands for folders, devices and missing files, and the size check further down
    // is skipped for them.
    uintmax_t size =
        std::filesystem::is_regular_file(r.path, ignored) ? std::filesystem::file_size(r.path) : 0;
    RipTo(r.path, r.track, corvane::eConvertTo(r.format));
    // The whole list is compared, so a Progress before the error or a second event after it fails
    // the row as well.
    EXPECT_EQ(recorder.events, std::vector<std::string>{r.event});
    if (r.left == Left::Nothing) {
      EXPECT_FALSE(std::filesystem::exists(r.path, ignored));
    } else {
      EXPECT_EQ(std::filesystem::status(r.path, ignored).type(), before);
      if (size) {
        EXPECT_EQ(std::filesystem::file_size(r.path), size);
      }
    }
  }
  // Nothing of those is left in the way of the next rip, and the disc reads as it did.
  recorder.events.clear();
  // One second is enough to show that the control still works. The slice below is as long as the
  // ripped data, so it compares the content and not the length.
  std::string path = Rip(2, corvane::CONVERT_TO_WAV, 0, 1);
  EXPECT_EQ(recorder.events.back(), "Done");
  EXPECT_TRUE(testutil::WavDataChunk(path) ==
              Slice(Image().Track(2), 0, testutil::WavDataChunk(path).size()));
}

TEST_F(Control, TracksWithoutAudioAreRefusedAndTheImagesFilesAreNotWritten) {
  testutil::PatternDisc pattern;  // track 1 data; track 4 from a WAVE file the sheet names
  LaterDisc later;                // no track 1
  ASSERT_EQ(control->Init(), 0);  // the drives are found when the control is set up
  // Drops the last nine characters, the slash and the eight-letter name of the sheet, and leaves
  // the folder that holds the image's files.
  const std::string folder = pattern.CuePath().substr(0, pattern.CuePath().size() - 9);
  const std::string tail = folder + "/tail.wav", bin = folder + "/disc.bin";
  struct Row {
    char letter;
    int32_t track;
    std::string path, event;
  };
  // Three refusals: a data track, told apart by its reason; a number below the disc's first track;
  // and an output path that is the WAVE file from which the image takes track 4.
  for (const Row& r : {
           Row{pattern.Letter(), 1, dir.File("x.wav"),
               "Error 3 Could not open: 1: it is a data track, not audio"},
           Row{later.letter, 1, dir.File("x.wav"), "Error 3 Could not open: 1"},
           Row{pattern.Letter(), 4, tail,
               "Error 12 The output file belongs to the disc in drive " +
                   std::string(1, pattern.Letter()) + ": (Track 4): " + tail},
       }) {
    SCOPED_TRACE(r.event);
    recorder.events.clear();
    SelectDiscDrive(*control, r.letter);
    // Sizes are taken before the rip and compared after it, since opening one of these files for
    // writing would empty it even if the rip then failed.
    uintmax_t tailSize = std::filesystem::file_size(tail),
              binSize = std::filesystem::file_size(bin);
    RipTo(r.path, r.track);
    EXPECT_EQ(recorder.events, std::vector<std::string>{r.event});
    EXPECT_EQ(std::filesystem::file_size(tail), tailSize);
    EXPECT_EQ(std::filesystem::file_size(bin), binSize);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
  }
  // What the image holds is still there to rip, its WAVE-file track to the byte.
  recorder.events.clear();
  SelectDiscDrive(*control, pattern.Letter());
  std::string path = RipTo(dir.File("t4.wav"), 4);
  ASSERT_EQ(recorder.events.back(), "Done");
  EXPECT_TRUE(testutil::WavDataChunk(path) == pattern.Blocks(1150, 101));
}

// MP3 is lossy and encoders pad the ends, so the decoded bytes cannot be compared. The length can:
// track 2 lasts 20.09 s and may be off by a tenth of a second.
TEST_F(Control, Mp3RipCarriesTheTrackAndItsTags) {
  control->Tag_Artist("Corvane Test Ensemble");
  control->Tag_Title("Second Track");
  control->Tag_TrackNumber("2");
  std::string path = Rip(2, corvane::CONVERT_TO_MP3, 0, 0, "t2.mp3");
  ASSERT_EQ(recorder.events.back(), "Done");
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "mp3");
  EXPECT_EQ(testutil::Probe(path, "format_tags=artist"), "Corvane Test Ensemble");
  EXPECT_EQ(testutil::Probe(path, "format_tags=title"), "Second Track");
  std::string errors;
  Bytes decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  double seconds = double(decoded.size()) / kBytesPerSecond;
  double track = double(Image().Track(2).size()) / kBytesPerSecond;
  EXPECT_NEAR(seconds, track, 0.1) << errors;
}

// APE is lossless, so the decoded audio must equal the track in length and content.
TEST_F(Control, ApeRipDecodesToTheTrackBitForBit) {
  std::string path = Rip(2, corvane::CONVERT_TO_APE, 0, 0, "t2.ape");
  ASSERT_EQ(recorder.events.back(), "Done");
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "ape");
  std::string errors;
  EXPECT_TRUE(testutil::DecodeWithFfmpeg(path, "s16le", &errors) == Image().Track(2)) << errors;
}

TEST_F(Control, WmaRipCarriesTheTrackAndItsTags) {
  control->Tag_Album("Corvane Test Album");
  std::string path = Rip(2, corvane::CONVERT_TO_WMA, 0, 0, "t2.wma");
  ASSERT_EQ(recorder.events.back(), "Done");
  // A prefix is compared because ffmpeg calls the two versions of the codec wmav1 and wmav2.
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name").rfind("wmav", 0), 0u);
  EXPECT_EQ(testutil::Probe(path, "format_tags=album"), "Corvane Test Album");
  std::string errors;
  Bytes decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_NEAR(double(decoded.size()) / kBytesPerSecond,
              double(Image().Track(2).size()) / kBytesPerSecond, 0.2)
      << errors;
}

TEST_F(Control, OggRipValidatesAndCarriesItsComments) {
  control->Tag_Artist("Corvane Test Ensemble");
  control->Tag_Genre("Chanson");
  std::string path = Rip(2, corvane::CONVERT_TO_OGG, 0, 0, "t2.ogg");
  ASSERT_EQ(recorder.events.back(), "Done");
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "vorbis");
  // The tags are asked of the stream, not of the file as for MP3 and WMA, because Vorbis comments
  // belong to the stream in an Ogg file.
  EXPECT_EQ(testutil::Probe(path, "stream_tags=artist"), "Corvane Test Ensemble");
  EXPECT_EQ(testutil::Probe(path, "stream_tags=genre"), "Chanson");
  // Checks the container's own structure, which a tolerant decoder could read past without
  // complaint.
  testutil::RunResult check = testutil::Run("oggz-validate " + testutil::Quote(path));
  EXPECT_EQ(check.status, 0) << check.output << check.error;
  std::string errors;
  Bytes decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_NEAR(double(decoded.size()) / kBytesPerSecond,
              double(Image().Track(2).size()) / kBytesPerSecond, 0.1)
      << errors;
}

TEST_F(Control, RangesReadWhatTheyAskAndKeepProgressWithin0To100) {
  // Expected start, bounds in seconds and count of "Progress 100" for one pair of settings. A
  // range that ends inside the track raises 100 when it is passed and again before Done, so it
  // counts 2; one that runs to the track's end counts 1.
  struct Row {
    int32_t start, length;
    int32_t from_second;  // where the ripped audio begins in the track
    double least, most;   // seconds ripped; most 0: to the end of the track
    size_t hundreds;      // Progress 100 events: when the range is passed and before Done
  };
  const double whole = double(Image().Track(2).size()) / kBytesPerSecond;
  // Five seconds are 882000 bytes: 110.25 blocks and 93.75 reads of four sectors, so the last
  // block must be cut short. With start -5 and length 2 the rip holds the first two seconds, so
  // the negative start takes nothing off the length.
  for (const Row& r : {
           // A range holds exactly its seconds, whatever the block and fetch sizes.
           Row{10, 5, 10, 5.0, 5.0, 2},
           Row{0, 3, 0, 3.0, 3.0, 2},
           Row{18, 5, 18, whole - 18, 0, 1},  // a range past the track's end ends with it
           Row{5, 0, 5, whole - 5, 0, 1},
           Row{25, 0, 0, whole, 0, 1},  // a start beyond the track is ignored
           Row{25, 5, 0, whole, 0, 1},
           // A start before the track is its start.
           Row{-5, 2, 0, 2.0, 2.0, 2},
           Row{-1, 5, 0, 5.0, 5.0, 2},
           Row{-3, 0, 0, whole, 0, 1},
           Row{5, -3, 5, whole - 5, 0, 1},  // a length below 0 is to the end
       }) {
    SCOPED_TRACE("start " + std::to_string(r.start) + " length " + std::to_string(r.length));
    // Both lists are emptied per row because the recorder only appends.
    recorder.events.clear();
    recorder.progress.clear();
    std::string path = Rip(2, corvane::CONVERT_TO_WAV, r.start, r.length);
    Bytes data = testutil::WavDataChunk(path);
    double seconds = double(data.size()) / kBytesPerSecond;
    // The small allowance takes up rounding: values such as whole - 18 are floating-point results
    // and may lie a hair above the measured length.
    EXPECT_GE(seconds + 1e-9, r.least);
    if (r.most > 0) {
      EXPECT_LE(seconds, r.most);
    } else {
      // For start 18 this is 3544464 - 18 * 176400 = 369264 bytes, about 2.09 s.
      EXPECT_EQ(data.size(), Image().Track(2).size() - size_t(r.from_second) * kBytesPerSecond);
    }
    EXPECT_TRUE(data ==
                Slice(Image().Track(2), size_t(r.from_second) * kBytesPerSecond, data.size()));
    // Four bytes make one stereo sample. The checksums count what was ripped, not the length of
    // the track.
    EXPECT_EQ(control->LastRipChecksums().Samples, int64_t(data.size() / 4));
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events.back(), "Done");
    EXPECT_EQ(recorder.events[recorder.events.size() - 2], "Progress 100");
    EXPECT_EQ(recorder.Count("Progress 100"), r.hundreds);
    ExpectProgressInRangeAndRising();
  }
}

// The first Progress comes after the first block. The Cancel made there lets the second block be
// written, without a Progress of its own, and then the rip ends: two events and 16000 bytes.
TEST_F(Control, CancelFromAProgressHandlerEncodesOneMoreBlockThenAborts) {
  recorder.onProgress = [&](int32_t) { control->Cancel(); };
  std::string path = Rip(2);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0].rfind("Progress ", 0), 0u);
  EXPECT_EQ(recorder.events[1], "Aborted");
  EXPECT_TRUE(testutil::WavDataChunk(path) == Slice(Image().Track(2), 0, 2 * kWavBlock))
      << "the file holds " << testutil::WavDataChunk(path).size() << " bytes";
}

TEST_F(Control, UnreadableSectorEndsTheRipWithAReadErrorAndKeepsWhatCameBefore) {
  // The 301st sector of track 2. 300 is a multiple of the four-sector read, so the failing sector
  // is the first of its read and the sectors before it came in whole.
  const int32_t bad = Image().StartLBA(2) + 300;
  auto faults = platform::DriveFaults::Of(Image().Letter());
  ASSERT_TRUE(faults);
  faults->FailSector(bad);
  std::string path = Rip(2);
  // Cleared before the checks, because the drive belongs to the shared disc and the fault would
  // stay for later tests.
  faults->Clear();
  EXPECT_EQ(recorder.events.back(),
            "Error 6 Read error at sector " + std::to_string(bad) +
                " (Track 2): the disc cannot be read there (unrecovered read error)");
  EXPECT_EQ(recorder.Count("Done"), 0u);
  EXPECT_EQ(recorder.Count("Error"), 1u);
  ExpectProgressInRangeAndRising();
  // 300 sectors are 705600 bytes, or 88.2 blocks: the part of a block read before the fault must
  // be written too.
  EXPECT_TRUE(testutil::WavDataChunk(path) == Slice(Image().Track(2), 0, 300 * kCdSectorBytes))
      << "the file holds " << testutil::WavDataChunk(path).size() << " bytes";
}

TEST_F(Control, ABlockTheEncoderRefusesEndsTheRipWithAnError) {
  std::string path;
  {
    // The limit holds for this scope alone, so it is lifted before the checks and before another
    // test writes a file. It lies far below the 3.5 MB of the track, so the write fails in the
    // middle of the rip.
    testutil::FileSizeLimit full_disk(100000);
    path = Rip(2);
  }
  ASSERT_FALSE(recorder.events.empty());
  const std::string& error = recorder.events.back();
  // The number after "code" is left open; the text behind it is compared in full.
  EXPECT_EQ(error.rfind("Error 7 Could not encode (Track 2, code ", 0), 0u) << error;
  // The system's reason and the file follow the code.
  EXPECT_EQ(error.substr(error.find("): ") + 3), "File too large: " + path);
  EXPECT_EQ(recorder.Count("Done"), 0u);
  Bytes data = testutil::WavDataChunk(path);
  EXPECT_GT(data.size(), 0u);
  // Compares the file with as much of the track as it holds. That the data chunk can be read at
  // all shows that the file was closed with a usable header.
  EXPECT_TRUE(data == Slice(Image().Track(2), 0, data.size()));
}

TEST_F(Control, AFileTheEncoderCannotCompleteEndsTheRipWithAnError) {
  // The MP3 and APE encoders write their tags when the run ends: a disk that is full just
  // then. The APE tag writer's own failure comes under the control's number, with its text.
  struct Row {
    // One encoder, the way to find how large its file is before the tag goes in, and the text
    // expected from it. {} in the reason stands for the output path, which is known when the row
    // runs.
    corvane::eConvertTo format;
    std::string name;
    uint64_t (*tagless)(const Bytes& file);  // the bytes of the file before its end tag
    std::string reason;                      // after "(Track 2, code N)" or "(Track 2)"
  };
  for (const Row& r : {
           Row{corvane::CONVERT_TO_MP3, "t.mp3",
               [](const Bytes& file) {
                 // An ID3v2 tag keeps its length in bytes 6 to 9, seven bits in each, without its
                 // own 10-byte header. Bytes 0, 0, 1, 118 give 128 + 118 = 246, so the tag takes
                 // 256 bytes. The rest is what the file held before the tag was written.
                 uint64_t id3v2 = 10 + (uint64_t(file[6]) << 21 | uint64_t(file[7]) << 14 |
                                        uint64_t(file[8]) << 7 | file[9]);
                 return uint64_t(file.size()) - id3v2;
               },
               "File too large: "},
           Row{corvane::CONVERT_TO_APE, "t.ape",
               [](const Bytes& file) { return uint64_t(file.size()) - 145; },
               "Cannot write the APE tag of {}: File too large: "},
       }) {
    SCOPED_TRACE(r.name);
    recorder.events.clear();
    // A first rip without a limit gives the finished file, from which the limit for the second rip
    // is worked out.
    std::string plain = Rip(2, r.format, 0, 0, "plain-" + r.name);
    ASSERT_EQ(recorder.events.back(), "Done");
    Bytes file = testutil::ReadFile(plain);
    // The size functions read bytes 6 to 9 or subtract 145, so a shorter file would make them read
    // past its end or wrap below zero.
    ASSERT_GT(file.size(), 200u);
    recorder.events.clear();
    std::string path = dir.File(r.name);
    {
      // The audio fits with 16 bytes to spare, so the encoding passes and the failure comes while
      // the tag is written.
      testutil::FileSizeLimit full_disk(r.tagless(file) + 16);
      RipTo(path, 2, r.format);
    }
    ASSERT_FALSE(recorder.events.empty());
    const std::string& error = recorder.events.back();
    // The prefix stops right after the track number because a code follows it for one encoder and
    // not for the other.
    EXPECT_EQ(error.rfind("Error 11 Could not complete the file (Track 2", 0), 0u) << error;
    std::string reason = r.reason;
    if (size_t at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, path);
    EXPECT_EQ(error.substr(error.find("): ") + 3), reason + path);
    EXPECT_EQ(recorder.Count("Done"), 0u);
  }
}

TEST_F(Control, AChunkTheConverterRefusesEndsTheRipWithAnError) {
  // The third half second of the track cannot be converted: no hole, no Done.
  platform::acm::AcmRegistry::FailConversionsAfter(2);
  std::string path = Rip(2, corvane::CONVERT_TO_APE, 0, 0, "t2.ape");
  // The setting belongs to the registry and not to this control, so it is put back right after the
  // rip, before a failed check could leave the test.
  platform::acm::AcmRegistry::FailConversionsAfter(-1);
  EXPECT_EQ(recorder.events.back().rfind("Error 13 Could not convert (Track 2, code ", 0), 0u)
      << recorder.events.back();
  EXPECT_EQ(recorder.Count("Done"), 0u);
  std::string errors;
  Bytes decoded = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  // Two half-second chunks were converted before the failure, so the file decodes to exactly one
  // second, 176400 bytes.
  EXPECT_TRUE(decoded == Slice(Image().Track(2), 0, kBytesPerSecond)) << decoded.size() << errors;
}

TEST_F(Control, WhateverAHandlerThrowsEndsTheRipWithItsFileClosed) {
  struct Row {
    std::function<void()> fail;
    std::string event;
  };
  // An Error of the library keeps its number and text. A standard exception becomes number 100
  // with its own text, and a thrown value that is no exception gets number 100 with a fixed text.
  for (const Row& r : {
           // The host's own number comes back as it threw it.
           Row{[] { throw corvane::Error(4242, "the host's handler failed"); },
               "Error 4242 the host's handler failed"},
           Row{[] { throw std::runtime_error("the handler broke"); },
               "Error 100 the handler broke"},
           Row{[] { throw 42; },
               "Error 100 An unexpected failure that is no exception and has no text"},
       }) {
    SCOPED_TRACE(r.event);
    recorder.events.clear();
    // Counts from 0 for each row, so that the handler throws at the third Progress every time.
    int calls = 0;
    recorder.onProgress = [&](int32_t) {
      if (++calls == 3) r.fail();
    };
    std::string path = Rip(2);
    EXPECT_EQ(recorder.events.back(), r.event);
    EXPECT_EQ(recorder.Count("Done"), 0u);
    Bytes data = testutil::WavDataChunk(path);
    // Three blocks, 24000 bytes: a throw ends the rip at once, where a Cancel would let one more
    // block through.
    EXPECT_EQ(data.size(), 3u * kWavBlock) << "the file must be closed with its header";
    EXPECT_TRUE(data == Slice(Image().Track(2), 0, data.size()));
    // The control is ready for the next rip, with or without a new Init.
    recorder.onProgress = nullptr;
    recorder.events.clear();
    // The first rip after the failure uses the control as it is. The Init that follows drops the
    // selected drive, so it is selected again for the next row.
    Rip(2, corvane::CONVERT_TO_WAV, 0, 1);
    EXPECT_EQ(recorder.events.back(), "Done");
    ASSERT_EQ(control->Init(), 0);
    SelectDiscDrive(*control);
  }
}

TEST_F(Control, ARipIsRunningFromTheMomentRipReturns) {
  const std::string path = dir.File("early.wav");
  control->TrackNumber(2);
  control->ConvertTo(corvane::CONVERT_TO_WAV);
  control->DestinationFileName(path);
  // Before the rip began: a second Rip is refused, and a Cancel is honoured.
  control->Rip();
  control->Rip();
  control->Cancel();
  Serve();
  // The refusal comes first and leaves the waiting rip alone; the Cancel then ends that rip as
  // Aborted, before its file is made.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"Error 8 A rip is already running", "Aborted"}));
  EXPECT_FALSE(std::filesystem::exists(path)) << "a rip cancelled before it began makes no file";

  // An Init before it began ends it; the next Rip is taken at once.
  recorder.events.clear();
  control->Rip();
  ASSERT_EQ(control->Init(), 0);
  SelectDiscDrive(*control);
  // Destination and format are not set again: they outlast the Init, and the file checked at the
  // end is read from the same path.
  control->TrackNumber(2);
  control->ConvertLengthSec(1);
  control->Rip();
  Serve();
  ASSERT_GE(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events.front(), "Error 10 Rip ended by Init or DeInit (Track 2)");
  EXPECT_EQ(recorder.events.back(), "Done");
  EXPECT_EQ(recorder.Count("Error"), 1u);
  EXPECT_EQ(testutil::WavDataChunk(path).size(), size_t(kBytesPerSecond));
}

TEST_F(Control, MembersServeFromInsideAProgressHandlerAndASecondRipIsRefused) {
  int calls = 0;
  // The calls are made while a rip is on the stack, and must give the same answers as between rips
  // without disturbing it.
  recorder.onProgress = [&](int32_t) {
    if (++calls != 3) return;
    EXPECT_EQ(control->TrackCount(), 3);
    EXPECT_EQ(control->TrackLength(2), "00:20");
    EXPECT_EQ(control->TrackNumber(), 2);
    EXPECT_TRUE(control->IsAudioCD());
    EXPECT_EQ(control->GetDevicesX(), int32_t(control->GetDevices().size()));
    control->Rip();
    // The rest of the rip must still come from track 2, as the comparison of the whole file below
    // shows.
    control->TrackNumber(1);  // read only when a rip starts
  };
  std::string path = Rip(2);
  EXPECT_EQ(recorder.Count("Error 8 A rip is already running"), 1u);
  EXPECT_EQ(recorder.Count("Error"), 1u);
  EXPECT_EQ(recorder.events.back(), "Done");
  EXPECT_EQ(recorder.Count("Done"), 1u);
  EXPECT_TRUE(testutil::WavDataChunk(path) == Image().Track(2));
  // The refused Rip left no job behind.
  bool later = false;
  // The reference is given up at once; the attached source lives on until it fires. These 50 ms
  // give a job left behind by the refused Rip the time to run and raise a second "Done".
  g_source_unref(After(50, &later));
  loop->Run();
  EXPECT_TRUE(later);
  EXPECT_EQ(recorder.Count("Done"), 1u);
}

// Goes through the three ways a rip can end, by success, Cancel and error, and asks for the next
// one inside the end event itself. The control must count as free by then, or Error 8 would come.
TEST_F(Control, TheNextRipMayStartFromTheHandlerOfTheLastOnesEnd) {
  struct Row {
    int32_t track;
    bool cancel;
    std::string end;
  };
  for (const Row& r : {Row{2, false, "Done"}, Row{2, true, "Aborted"},
                       Row{9, false, "Error 3 Could not open: 9"}}) {
    SCOPED_TRACE(r.end);
    recorder.events.clear();
    recorder.onProgress = [&](int32_t) {
      if (r.cancel) control->Cancel();
    };
    bool chained = false;
    recorder.onEnd = [&] {
      // The second rip's end calls this handler too; without the flag, rip would follow rip
      // without end.
      if (chained) return;
      chained = true;
      // Taken away so that the second rip of the Cancel row is not cancelled as well.
      recorder.onProgress = nullptr;
      control->TrackNumber(2);
      control->Rip();
    };
    std::string first = Rip(r.track, corvane::CONVERT_TO_WAV, 0, 1);
    // The second rip has been asked for but has raised nothing yet, so the last event is still the
    // first one's end. The Serve after this runs it.
    ASSERT_EQ(recorder.events.back(), r.end);
    Serve();
    recorder.onEnd = nullptr;
    EXPECT_EQ(recorder.events.back(), "Done");
    EXPECT_EQ(recorder.Count("Error 8"), 0u);
    // The second rip goes to the same path with the same one-second length, so it replaces what
    // the first one left there.
    EXPECT_TRUE(testutil::WavDataChunk(first) == Slice(Image().Track(2), 0, kBytesPerSecond));
  }
}

TEST_F(Control, DeInitFromAProgressHandlerEndsTheRipWithItsFileClosed) {
  int calls = 0;
  recorder.onProgress = [&](int32_t) {
    // DeInit succeeds although the rip that called the handler is still on the stack. The rip ends
    // with Error 10 after five blocks, 40000 bytes.
    if (++calls == 5) {
      EXPECT_EQ(control->DeInit(), 0);
    }
  };
  std::string path = Rip(2);
  EXPECT_EQ(recorder.events.back(), "Error 10 Rip ended by Init or DeInit (Track 2)");
  EXPECT_EQ(recorder.Count("Done"), 0u);
  Bytes data = testutil::WavDataChunk(path);
  EXPECT_EQ(data.size(), 5u * kWavBlock) << "the header must tell what was written";
  EXPECT_TRUE(data == Slice(Image().Track(2), 0, data.size()));
  // DeInit took the worker objects away, so a new Init and a new choice of drive are needed before
  // the next rip.
  ASSERT_EQ(control->Init(), 0);
  SelectDiscDrive(*control);
  recorder.onProgress = nullptr;
  recorder.events.clear();
  Rip(2, corvane::CONVERT_TO_WAV, 0, 1);
  EXPECT_EQ(recorder.events.back(), "Done");
}

TEST_F(Control, DestroyedFromAProgressHandlerTheRipEndsQuietlyWithItsFileClosed) {
  int calls = 0;
  recorder.onProgress = [&](int32_t) {
    // The handler ends the loop itself, because no end event will come to do it once the control
    // is gone.
    if (++calls != 4) return;
    control.reset();
    loop->Quit();
  };
  std::string path = Rip(2);
  // Four Progress events and nothing else.
  EXPECT_EQ(recorder.events.size(), 4u) << "no event after the control is gone";
  EXPECT_EQ(recorder.Count("Progress"), 4u);
  Bytes data = testutil::WavDataChunk(path);
  EXPECT_EQ(data.size(), 4u * kWavBlock);
  EXPECT_TRUE(data == Slice(Image().Track(2), 0, data.size()));
}

// Walks through the states of the control: Init repeated, DeInit repeated, use without Init, a
// fresh start, and a rip cut off between Rip and its first step.
TEST_F(Control, InitAndDeInitTwice) {
  EXPECT_EQ(control->Init(), 0);  // a second Init starts over with fresh objects
  EXPECT_EQ(control->TrackCount(), 0) << "a fresh CD source has no drive selected";
  SelectDiscDrive(*control);
  EXPECT_EQ(control->TrackCount(), 3);
  EXPECT_EQ(control->DeInit(), 0);
  EXPECT_EQ(control->DeInit(), 0);
  EXPECT_TRUE(recorder.events.empty());

  // Without the worker objects: errors returned, no events, but for IsAudioCD.
  auto expectNotInit = [](const std::function<void()>& call) {
    EXPECT_EQ(testutil::Raised(call).Number(), corvane::ERR_NOT_INIT);
  };
  expectNotInit([&] { control->GetDevicesX(); });
  expectNotInit([&] { control->TrackLength(1); });
  expectNotInit([&] { control->OpenDrive(); });
  expectNotInit([&] { control->Rip(); });
  // Answers 0 where the calls above throw.
  EXPECT_EQ(control->TrackCount(), 0);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_FALSE(control->IsAudioCD());
  ASSERT_EQ(recorder.events.size(), 1u);
  // Here the failure arrives as an event and the call returns false.
  EXPECT_EQ(recorder.events[0].rfind("Error 104 ", 0), 0u) << recorder.events[0];

  recorder.events.clear();
  ASSERT_EQ(control->Init(), 0);
  SelectDiscDrive(*control);
  Rip(2, corvane::CONVERT_TO_WAV, 0, 1);
  EXPECT_EQ(recorder.events.back(), "Done");

  // An Init or DeInit between Rip and the start of the job ends a rip that was running,
  // before it made its file.
  for (const std::function<int32_t()>& end : std::vector<std::function<int32_t()>>{
           [&] { return control->Init(); }, [&] { return control->DeInit(); }}) {
    // Needed at the top of the loop because the pass before may have ended the control's worker
    // objects.
    ASSERT_EQ(control->Init(), 0);
    SelectDiscDrive(*control);
    recorder.events.clear();
    const std::string path = dir.File("never.wav");
    control->DestinationFileName(path);
    control->Rip();
    ASSERT_EQ(end(), 0);
    Serve();
    // One event in all: the waiting job is ended by its error and raises no Aborted or Done later.
    EXPECT_EQ(recorder.events,
              std::vector<std::string>{"Error 10 Rip ended by Init or DeInit (Track 2)"});
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(Control, TrackQueriesAnswerTheTrueLengths) {
  EXPECT_EQ(control->TrackCount(), 3);
  struct Row {
    int32_t track;
    std::string text;
    int32_t seconds;
  };
  // Fractions of a second are dropped: 1507 sectors are 20.09 s and give "00:20"; 4574 sectors are
  // 60.99 s and give "01:00".
  for (const Row& r : {Row{1, "01:00", 60}, Row{2, "00:20", 20}, Row{3, "01:00", 60}}) {
    EXPECT_EQ(control->TrackLength(r.track), r.text) << r.track;
    EXPECT_EQ(control->TrackLengthX(r.track), r.seconds) << r.track;
    EXPECT_EQ(control->TrackType(r.track), 1) << r.track;
  }
  // Numbers just outside the three tracks on either side; the query throws and does not answer 0.
  for (int32_t bad : {0, 4, -1}) {
    EXPECT_EQ(testutil::Raised([&] { control->TrackLength(bad); }).Number(),
              corvane::ERR_NO_SUCH_TRACK)
        << bad;
  }
  EXPECT_TRUE(control->IsAudioCD());
  EXPECT_EQ(control->GetDevices().at(size_t(DiscIndex(*control))),
            control->GetDevicesXVal(DiscIndex(*control)));

  // A refused index is stored all the same, and the drive selected before stays selected.
  for (int32_t bad : {99, -1}) {
    recorder.events.clear();
    control->DeviceIndex(bad);
    EXPECT_EQ(control->DeviceIndex(), bad);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"Error 1 Can't select device"});
    EXPECT_EQ(control->TrackLength(2), "00:20") << bad;
  }
}

TEST_F(Control, ADiscThatStartsAtTrackTwoHasNoTrackOne) {
  LaterDisc later;
  ASSERT_EQ(control->Init(), 0);
  SelectDiscDrive(*control, later.letter);
  // The disc holds two tracks, yet the count is 3, the number of the last one. A caller that runs
  // from 1 to the count must expect the error for track 1.
  EXPECT_EQ(control->TrackCount(), 3) << "tracks are named by their numbers, up to the last";
  for (const std::function<void()>& query : std::vector<std::function<void()>>{
           [&] { control->TrackLength(1); }, [&] { control->TrackLengthX(1); },
           [&] { control->TrackType(1); }}) {
    EXPECT_EQ(testutil::Raised(query).Number(), corvane::ERR_NO_SUCH_TRACK);
  }
  EXPECT_EQ(control->TrackLength(2), "00:02");
  EXPECT_EQ(control->TrackLengthX(3), 2);
  // One past the last track is answered here, although TrackLength refuses that number on the
  // shared disc.
  EXPECT_EQ(control->TrackType(4), 1);  // the lead-out
  EXPECT_TRUE(control->IsAudioCD());
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Control, MixedDiscAndNoSelectedDrive) {
  // Attached before the Init below, so the new control finds its drive. The disc has a data track
  // in front of its one audio track.
  TestDisc mixed({TestDisc::Pattern(100, 7)}, true, 50000);
  cCorvane other(&recorder);
  ASSERT_EQ(other.Init(), 0);
  // An initialised control without a drive answers 0 and false in silence, unlike one without
  // Init, whose IsAudioCD raises an error event.
  EXPECT_EQ(other.TrackCount(), 0);
  EXPECT_FALSE(other.IsAudioCD());
  EXPECT_TRUE(recorder.events.empty()) << "no table is no failure";
  std::vector<std::string> devices = other.GetDevices();
  auto it = std::find_if(devices.begin(), devices.end(), [&](const std::string& d) {
    return d.rfind(std::string(1, mixed.Letter()) + ": ", 0) == 0;
  });
  ASSERT_NE(it, devices.end());
  EXPECT_TRUE(other.SelectDevice(int32_t(it - devices.begin())));
  EXPECT_EQ(other.TrackCount(), 2);
  // 2 is the answer for a data track and 1 for audio. One audio track is enough to make the disc
  // an audio CD.
  EXPECT_EQ(other.TrackType(1), 2);
  EXPECT_EQ(other.TrackType(2), 1);
  EXPECT_TRUE(other.IsAudioCD());
}

TEST_F(Control, EveryDriveAccessRipsTheSameTrack) {
  EXPECT_EQ(control->DriveAccess(), corvane::DRIVE_ACCESS_AUTO);
  // The automatic choice has been settled by the Init in SetUp.
  EXPECT_EQ(control->DriveAccessInUse(), corvane::DRIVE_ACCESS_SPTI);
  struct Row {
    corvane::eDriveAccess access;
    std::string name;  // of the disc's drive; empty: from its INQUIRY data
  };
  // The order matters: the first row differs from the path in use at the start and each later row
  // from the one before it, so the check that the path has not changed before Init means
  // something.
  for (const Row& r : {Row{corvane::DRIVE_ACCESS_IOCTL, "Generic CD-ROM drive v1"},
                       Row{corvane::DRIVE_ACCESS_ASPI, ""}, Row{corvane::DRIVE_ACCESS_SPTI, ""}}) {
    SCOPED_TRACE(r.access);
    corvane::eDriveAccess before = control->DriveAccessInUse();
    control->DriveAccess(r.access);
    EXPECT_EQ(control->DriveAccessInUse(), before) << "the path changes with the next Init only";
    ASSERT_EQ(control->Init(), 0);
    EXPECT_EQ(control->DriveAccess(), r.access);
    EXPECT_EQ(control->DriveAccessInUse(), r.access);
    int32_t index = DiscIndex(*control);
    ASSERT_GE(index, 0);
    // Drops the drive letter, the colon and the space.
    std::string name = control->GetDevicesXVal(index).substr(3);
    // The generic name must appear with IOCTL and must not appear with the other two, which tell
    // the drive's own name.
    EXPECT_EQ(name == "Generic CD-ROM drive v1", r.access == corvane::DRIVE_ACCESS_IOCTL) << name;
    control->DeviceIndex(index);
    recorder.events.clear();
    Bytes data = testutil::WavDataChunk(Rip(2));
    EXPECT_EQ(recorder.events.back(), "Done");
    EXPECT_TRUE(data == Image().Track(2)) << "the ripped audio differs from the disc's";
  }
}

// Uses a bare control without the fixture, because it needs the state before the first Init. The
// wish can be set there, while asking for the path in use throws.
TEST(ControlDriveAccess, IsChosenBeforeInitAndOnlyAmongThePaths) {
  cCorvane control;
  EXPECT_EQ(testutil::Raised([&] { control.DriveAccessInUse(); }).Number(), corvane::ERR_NOT_INIT);
  control.DriveAccess(corvane::DRIVE_ACCESS_ASPI);
  for (int32_t bad : {-1, 4, 99}) {
    corvane::Error e = testutil::Raised([&] { control.DriveAccess(corvane::eDriveAccess(bad)); });
    EXPECT_EQ(e.Number(), corvane::ERR_NO_SUCH_ACCESS) << bad;
    // A refused value leaves the earlier choice in place.
    EXPECT_EQ(control.DriveAccess(), corvane::DRIVE_ACCESS_ASPI) << bad;
  }
}

}  // namespace

}  // namespace corvane
