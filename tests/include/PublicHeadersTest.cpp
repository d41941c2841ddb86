/*
 * Guards what a host compiles against: the public headers may include nothing but standard and
 * public corvane headers, and the enumeration constants keep their numeric values. The first test
 * reads the header sources as text, the second compares the compiled constants with literals.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corvane/CorvaneTypes.h"
#include "corvane/ErrorNumbers.h"
#include "corvane/cCallback.h"
#include "corvane/cCorvaneEvents.h"

namespace corvane {

// A host sees only the standard library and the library's own public headers.
TEST(PublicHeaders, IncludeNothingInternal) {
  int headers = 0;
  for (auto& entry :
       std::filesystem::directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/include/corvane")) {
    ++headers;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // The text is searched line by line, so an include inside a comment or an inactive
      // conditional block counts as well.
      size_t at = line.find("#include");
      if (at == std::string::npos) continue;
      // 8 is the length of "#include"; blanks after it are skipped, so name begins at the opening
      // bracket or quote.
      std::string name = line.substr(line.find_first_not_of(" \t", at + 8));
      // A standard C++ header has neither a dot nor a slash: <string> passes, while <glib.h> and
      // <sys/types.h> fail.
      bool standard = name[0] == '<' && name.find_first_of("/.") == std::string::npos;
      bool own = name.rfind("\"corvane/", 0) == 0;
      EXPECT_TRUE(standard || own) << entry.path().filename() << ": " << line;
    }
  }
  // Without this an empty folder would pass, as the loop would check nothing.
  EXPECT_GT(headers, 0);
}

TEST(PublicHeaders, EnumerationValues) {
  using namespace corvane;
  struct Row {
    int32_t value, expected;
  };
  // A host built earlier has these numbers compiled in, so a changed value would alter what its
  // calls mean.
  for (Row r : {Row{CONVERT_TO_WAV, 1},
                Row{CONVERT_TO_ACM, 2},
                Row{CONVERT_TO_MP3, 3},
                Row{CONVERT_TO_WMA, 4},
                Row{CONVERT_TO_OGG, 5},
                Row{CONVERT_TO_APE, 6},
                Row{STEREO_MODE, 0},
                Row{JOINT_STEREO_MODE, 1},
                Row{DUAL_CHANNEL_MODE, 2},
                Row{MONO_MODE, 3},
                Row{NOT_SET_MODE, 4},
                Row{FORCE_JOINT_STEREO_MODE, 5},
                Row{OFF_VBR, 0},
                Row{MT_VBR, 1},
                Row{RH_VBR, 2},
                Row{ABR_VBR, 3},
                Row{MTRH_VBR, 4},
                Row{MAX_INDICATOR_VBR, 5},
                Row{DEFAULT_VBR, 6},
                Row{Quality_Mode, 1},
                Row{Bitrate_Mode, 2},
                Row{ACM_ALL, 0},
                Row{ACM_WFORMATTAG, 65536},
                Row{ACM_NCHANNELS, 131072},
                Row{ACM_NSAMPLESPERSEC, 262144},
                Row{ACM_WBITSPERSAMPLE, 524288},
                Row{ACM_CONVERT, 1048576},
                Row{ACM_SUGGEST, 2097152},
                Row{ACM_HARDWARE, 4194304},
                Row{ACM_INPUT, 8388608},
                Row{ACM_OUTPUT, 16777216},
                Row{ACM_WFORMATTAG | ACM_NCHANNELS | ACM_OUTPUT, 0x1030000},
                Row{DRIVE_ACCESS_AUTO, 0},
                Row{DRIVE_ACCESS_SPTI, 1},
                Row{DRIVE_ACCESS_IOCTL, 2},
                Row{DRIVE_ACCESS_ASPI, 3}})
    EXPECT_EQ(r.value, r.expected);
  // The size is part of the binary interface too, wherever such a value is passed or stored.
  static_assert(sizeof(eConvertTo) == 4 && sizeof(eTagsMode) == 4 && sizeof(OGG_MODE) == 4 &&
                sizeof(eDriveAccess) == 4);
}

}  // namespace corvane
