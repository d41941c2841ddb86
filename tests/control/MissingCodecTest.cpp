// A codec library the loader cannot find, or one that lacks a function: the encoder refuses
// to start, and the rip ends with the encoder error and no Done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/MainLoop.h"
#include "corvane/cCorvane.h"
#include "fixtures/TestDisc.h"
#include "platform/dll/DynamicLibrary.h"

namespace corvane {

namespace {

struct Sink : corvane::cCorvaneEvents {
  corvane::MainLoop* loop = nullptr;
  std::vector<std::string> ends;
  void Done() override { End("Done"); }
  void Aborted() override { End("Aborted"); }
  void Error(int32_t number, const std::string& text) override {
    End("Error " + std::to_string(number) + " " + text);
  }
  void End(const std::string& what) {
    ends.push_back(what);
    loop->Quit();
  }
};

// Points a library name at a file that is not there, or at only some of its files, for
// the life of the object.
class HiddenLibrary {
 public:
  explicit HiddenLibrary(std::string name, std::vector<std::string> files = {})
      : name_(std::move(name)), saved_(platform::LibraryFiles(name_)) {
    if (files.empty()) files = {"/nonexistent/" + name_ + ".so"};
    platform::SetLibraryFiles(name_, files);
  }
  ~HiddenLibrary() { platform::SetLibraryFiles(name_, saved_); }

 private:
  std::string name_;
  std::vector<std::string> saved_;
};

TEST(MissingCodec, TheRipEndsInErrorFiveWithNoFile) {
  testutil::TestDisc disc({testutil::TestDisc::Pattern(150, 3)});
  struct Row {
    std::string library;
    corvane::eConvertTo format;
    std::vector<std::string> files;  // what is left of the library; none at all when empty
    std::string end;
  };
  // The loader's reason names the library and the file it looked for.
  auto missing = [](const std::string& library) {
    return "Error 5 Could not init encoder (Track 1): " + library + " cannot be loaded: " +
           "/nonexistent/" + library + ".so: cannot open shared object file: No such file or " +
           "directory";
  };
  for (const Row& r : {
           Row{"lame_enc.dll", corvane::CONVERT_TO_MP3, {}, missing("lame_enc.dll")},
           Row{"ogg.dll", corvane::CONVERT_TO_OGG, {}, missing("ogg.dll")},
           Row{"vorbis.dll", corvane::CONVERT_TO_OGG, {}, missing("vorbis.dll")},
           // The encoder set-up part missing: the caller's own failure is the reason, under
           // the control's number.
           Row{"vorbis.dll", corvane::CONVERT_TO_OGG, {"libvorbis.so.0"},
               "Error 5 Could not init encoder (Track 1): Export missing!"},
       }) {
    SCOPED_TRACE(r.library + " " + r.end);
    HiddenLibrary hidden(r.library, r.files);
    corvane::MainLoop loop;
    Sink sink;
    sink.loop = &loop;
    corvane::cCorvane control(&sink);  // encoders load their libraries at Init
    ASSERT_EQ(control.Init(), 0);
    std::vector<std::string> drives = control.GetDevices();
    for (size_t i = 0; i < drives.size(); ++i)
      if (drives[i][0] == disc.Letter()) control.DeviceIndex(int32_t(i));
    testutil::TempDir dir;
    control.TrackNumber(1);
    control.ConvertTo(r.format);
    control.DestinationFileName(dir.File("out"));
    control.Rip();
    loop.Run();
    EXPECT_EQ(sink.ends, std::vector<std::string>{r.end});
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
    if (r.format != corvane::CONVERT_TO_OGG) continue;
    int32_t lowest = -1, highest = -1;
    EXPECT_FALSE(control.OGGBitrateRange(lowest, highest));
    EXPECT_EQ(lowest + highest, 0);
  }
}

}  // namespace

}  // namespace corvane
