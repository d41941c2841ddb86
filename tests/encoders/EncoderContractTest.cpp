// What every encoder owes the rip job, whatever its format: a run still open when the next
// one begins is completed, not lost; and a file that cannot take what is written is a
// failure, never a success. One row an encoder; each row's files are judged by tools of
// their own format.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/Error.h"
#include "encoders/EncAPE.h"
#include "encoders/EncMP3X.h"
#include "encoders/EncOGG.h"
#include "encoders/EncWAV.h"
#include "encoders/EncWMA.h"
#include "fixtures/ApeUtil.h"
#include "fixtures/EncoderFeeding.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes DecodedByFfmpeg(const std::string& path) {
  std::string errors;
  Bytes pcm = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
  EXPECT_EQ(errors, "") << path;
  return pcm;
}

// Every frame's checksum checked.
Bytes DecodedStrictly(const std::string& path) {
  std::string errors;
  Bytes pcm = testutil::StrictDecode(path, "s16le", &errors);
  EXPECT_EQ(errors, "") << path;
  return pcm;
}

Bytes DecodedOgg(const std::string& path) {
  testutil::ExpectValidOgg(path);
  return testutil::SoxDecode(path);
}

struct EncoderRow {
  const char* name;
  const char* extension;
  std::function<std::unique_ptr<IEncoder>()> make;
  Bytes (*decode)(const std::string& path);
  bool lossless;
  // A decoded file may be longer by up to this many bytes (the codec's last frame); 0: it
  // is exactly as long as what went in.
  size_t padding;
  // The tag texts go into the file when it is completed, as they are then.
  bool tagsWhenCompleted;
  int32_t initOnFullDisk;  // Init's answer for a file that takes nothing
  int32_t refused;         // the answer to a write the file did not take
  int32_t idleDeInit;      // DeInit's answer when no run is open
  // The number of the corvane::Error a tag that does not fit throws; 0: it answers `refused`.
  int32_t tagThrows = 0;
};

template <typename Encoder>
std::function<std::unique_ptr<IEncoder>()> Maker() {
  return [] { return std::make_unique<Encoder>(); };
}

const EncoderRow kEncoders[] = {
    {"WAV", "wav", Maker<EncWAV>(), DecodedByFfmpeg, true, 0, false, EncWAV::kWriteFailed,
     EncWAV::kWriteFailed, 0},
    // A device is written front to back: its ID3v2 tag goes out at Init.
    {"MP3", "mp3", Maker<EncMP3X>(), DecodedByFfmpeg, false, 0, false, EncMP3X::kNoFile, 11,
     EncMP3X::kNoFile},
    {"Ogg", "ogg", Maker<EncOGG>(), DecodedOgg, false, 0, false, 4, 11, 0},
    {"APE", "ape", Maker<EncAPE>(), DecodedStrictly, true, 0, true, 4, 4, 0,
     EncAPE::kTagFileError},
    {"WMA", "wma", Maker<EncWMA>(), DecodedByFfmpeg, false, 2048 * 4, false, EncWMA::WMA_NOT_SET_UP,
     EncWMA::WMA_REFUSED, 0},
};

std::string NameOf(const testing::TestParamInfo<EncoderRow>& info) {
  return info.param.name;
}

void PrintTo(const EncoderRow& row, std::ostream* out) {
  *out << row.name;
}

const Bytes& First() {
  static const Bytes pcm = testutil::MusicPcm(1.0, 20);
  return pcm;
}
const Bytes& Second() {
  static const Bytes pcm = testutil::MusicPcm(2.0, 40);
  return pcm;
}

class EncoderContract : public testing::TestWithParam<EncoderRow> {
 protected:
  const EncoderRow& Row() const { return GetParam(); }
  std::string File(const std::string& stem) const {
    return dir_.File(stem + "." + Row().extension);
  }

  // The file holds `pcm`, judged by the format's own tools.
  void ExpectHolds(const std::string& path, const Bytes& pcm) const {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(path));
    const Bytes decoded = Row().decode(path);
    if (Row().lossless) {
      EXPECT_TRUE(decoded == pcm) << decoded.size() << " bytes decoded of " << pcm.size();
    } else if (Row().padding == 0) {
      EXPECT_EQ(decoded.size(), pcm.size());
    } else {
      EXPECT_GE(decoded.size(), pcm.size());
      EXPECT_LT(decoded.size(), pcm.size() + Row().padding);
    }
  }

  testutil::TempDir dir_;
};

TEST_P(EncoderContract, InitWhileARunIsOpenCompletesTheEarlierFile) {
  std::unique_ptr<IEncoder> encoder = Row().make();
  encoder->Title("One");
  testutil::EncoderRun open = testutil::RunEncoder(*encoder, File("a"), First(), 2, false);
  ASSERT_EQ(open.init, 0);
  ASSERT_EQ(open.encode, 0);
  encoder->Title("Two");
  testutil::EncoderRun next = testutil::RunEncoder(*encoder, File("b"), Second());
  ASSERT_EQ(next.init, 0);
  ASSERT_EQ(next.encode, 0);
  ASSERT_EQ(next.deinit, 0);
  // Each file holds its own audio and nothing of the other's.
  ExpectHolds(File("a"), First());
  ExpectHolds(File("b"), Second());
  // The earlier file is tagged when the next Init completes it.
  if (Row().tagsWhenCompleted) {
    EXPECT_EQ(testutil::Probe(File("a"), "format_tags=title"), "Two");
  }
}

TEST_P(EncoderContract, AFileThatTakesNothingFailsTheRun) {
  std::unique_ptr<IEncoder> encoder = Row().make();
  testutil::EncoderRun run = testutil::RunEncoder(*encoder, "/dev/full", First());
  EXPECT_EQ(run.init, Row().initOnFullDisk);
  if (run.init == 0) {
    // Opened: the blocks, or at the latest the end, find the disk full.
    EXPECT_EQ(run.encode == 0 ? run.deinit : run.encode, Row().refused);
    EXPECT_EQ(run.deinit, Row().refused);
  } else {
    // Nothing stays open after the failure.
    EXPECT_EQ(encoder->DeInit(), Row().idleDeInit);
  }
  // The failure is over with its run: the next one is whole.
  testutil::EncoderRun next = testutil::RunEncoder(*encoder, File("after"), First());
  EXPECT_EQ(next.init, 0);
  EXPECT_EQ(next.encode, 0);
  EXPECT_EQ(next.deinit, 0);
  ExpectHolds(File("after"), First());
}

TEST_P(EncoderContract, AFileCutShortIsAFailure) {
  std::unique_ptr<IEncoder> encoder = Row().make();
  const std::string path = File("t");
  ASSERT_EQ(testutil::RunEncoder(*encoder, path, Second()).deinit, 0);
  const uint64_t whole = fs::file_size(path);
  enum class Refused { Nothing, TheBlocks, TheEnd };
  struct Limit {
    const char* what;
    uint64_t bytes;
    Refused refused;
  };
  for (const Limit& limit : {Limit{"half the file", whole / 2, Refused::TheBlocks},
                             Limit{"all but its last byte", whole - 1, Refused::TheEnd},
                             Limit{"room enough", whole + 65536, Refused::Nothing}}) {
    SCOPED_TRACE(limit.what);
    testutil::EncoderRun run;
    int32_t deinit = -1, thrown = 0;
    {
      testutil::FileSizeLimit fileLimit(limit.bytes);
      run = testutil::RunEncoder(*encoder, path, Second(), kCdChannels, false);
      try {
        deinit = encoder->DeInit();
      } catch (const Error& e) {
        thrown = e.Number();
      }
    }
    EXPECT_EQ(run.init, 0);
    switch (limit.refused) {
      case Refused::Nothing:
        EXPECT_EQ(thrown, 0);
        EXPECT_EQ(run.encode, 0);
        EXPECT_EQ(deinit, 0);
        ExpectHolds(path, Second());
        break;
      case Refused::TheBlocks:
        EXPECT_EQ(thrown, 0);
        EXPECT_EQ(run.encode, Row().refused);
        EXPECT_EQ(deinit, Row().refused);
        break;
      case Refused::TheEnd:
        // What comes last may be a tag; a tag that cannot be written is thrown, and the rip
        // job reports it as the failure it is.
        EXPECT_EQ(run.encode, 0);
        if (Row().tagThrows) {
          EXPECT_EQ(thrown, Row().tagThrows);
          break;
        }
        EXPECT_EQ(thrown, 0);
        EXPECT_EQ(deinit, Row().refused);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEncoder, EncoderContract, testing::ValuesIn(kEncoders), NameOf);

// Encoders whose end completes a run still open, as a next Init would.
class EncoderEnd : public EncoderContract {};

TEST_P(EncoderEnd, CompletesARunStillOpen) {
  {
    std::unique_ptr<IEncoder> encoder = Row().make();
    testutil::EncoderRun open = testutil::RunEncoder(*encoder, File("open"), First(), 2, false);
    ASSERT_EQ(open.init, 0);
    ASSERT_EQ(open.encode, 0);
  }
  ExpectHolds(File("open"), First());
}

INSTANTIATE_TEST_SUITE_P(Completing, EncoderEnd,
                         testing::Values(kEncoders[0], kEncoders[2], kEncoders[3]), NameOf);

}  // namespace

}  // namespace corvane
