/*
 * Pins the CD audio constants and the conversions between minute:second:frame addresses, plain
 * frame counts and block addresses against values written out by hand. The rows sit on the edges
 * where a carry or a wrap happens.
 */
#include <gtest/gtest.h>

#include "corvane/CdAudio.h"

namespace corvane {

namespace {

TEST(CdAudio, TheShapeOfASector) {
  EXPECT_EQ(kCdSectorBytes, 2352);
  EXPECT_EQ(kCdSamplesPerSector, 588);
  EXPECT_EQ(kCdBytesPerSecond, 176400);
  EXPECT_EQ(kCdFramesPerSecond * kCdSectorBytes, kCdBytesPerSecond);
  EXPECT_EQ(kCdLeadInFrames, 150);
  EXPECT_STREQ(kCdFormatDescription, "44.100 kHz, 16 Bit, Stereo");
}

// Block 0 lies at 00:02:00, so 150 frames come off: 3:00:00 is 13500 - 150 = 13350. From minute 90
// another 450000 come off: 405000 - 150 - 450000 = -45150.
TEST(CdAudio, LbaOfMsfCountsFromTwoSecondsAndFromNinetyMinutesBeforeBlockZero) {
  struct Row {
    int32_t m, s, f;
    int32_t lba;
  };
  for (const Row& r : {Row{0, 2, 0, 0}, Row{0, 0, 0, -150}, Row{3, 0, 0, 13350},
                       Row{89, 59, 74, 404849}, Row{90, 0, 0, -45150}, Row{99, 59, 74, -151}})
    EXPECT_EQ(LbaOfMsf(r.m, r.s, r.f), r.lba) << r.m << ":" << r.s << ":" << r.f;
  EXPECT_EQ(kCdLastLba, 449849);
}

TEST(CdAudio, MsfOfFramesAndOfBlocks) {
  struct Row {
    int32_t frames, m, s, f;
  };
  for (const Row& r : {Row{0, 0, 0, 0}, Row{74, 0, 0, 74}, Row{75, 0, 1, 0}, Row{4499, 0, 59, 74},
                       Row{4500, 1, 0, 0}, Row{449999, 99, 59, 74}}) {
    CdMsf msf = MsfOfFrames(r.frames);
    EXPECT_EQ(msf.minutes, r.m) << r.frames;
    EXPECT_EQ(msf.seconds, r.s) << r.frames;
    EXPECT_EQ(msf.frames, r.f) << r.frames;
    // The way back must return the same count.
    EXPECT_EQ(FramesOfMsf(r.m, r.s, r.f), r.frames);
  }
  CdMsf block0 = MsfOfLba(0);
  EXPECT_EQ(block0.minutes, 0);
  EXPECT_EQ(block0.seconds, 2);
  EXPECT_EQ(block0.frames, 0);
}

}  // namespace

}  // namespace corvane
