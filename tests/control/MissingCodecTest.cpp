// A codec library the loader cannot find: the encoder refuses to start, and the rip ends
// with the encoder error, leaving no file and no Done.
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

// Points a library name at a file that is not there, for the life of the object.
class HiddenLibrary {
 public:
  explicit HiddenLibrary(std::string name)
      : name_(std::move(name)), saved_(platform::LibraryFiles(name_)) {
    platform::SetLibraryFiles(name_, {"/nonexistent/" + name_ + ".so"});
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
  };
  for (const Row& r :
       {Row{"lame_enc.dll", corvane::CONVERT_TO_MP3}, Row{"ogg.dll", corvane::CONVERT_TO_OGG},
        Row{"vorbis.dll", corvane::CONVERT_TO_OGG}}) {
    SCOPED_TRACE(r.library);
    HiddenLibrary hidden(r.library);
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
    EXPECT_EQ(sink.ends, std::vector<std::string>{"Error 5 Could not init encoder (Track 1)"});
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
    if (r.format != corvane::CONVERT_TO_OGG) continue;
    int32_t lowest = -1, highest = -1;
    EXPECT_FALSE(control.OGGBitrateRange(lowest, highest));
    EXPECT_EQ(lowest + highest, 0);
  }
}

}  // namespace

}  // namespace corvane
