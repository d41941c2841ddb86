// The same disc images through each of the three access paths: the same table of contents
// and, for every audio track, the same bytes, those the image holds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvane/CdAudio.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/StreamReading.h"
#include "fixtures/TestDisc.h"
#include "source/DecAudioCD.h"

namespace corvane {

using testutil::AudioDisc;
using testutil::PatternDisc;
using testutil::TestDisc;

namespace {

constexpr int32_t kSector = kCdSectorBytes;

// A disc image attached as a drive, and what every path must read from it.
struct Layout {
  std::shared_ptr<void> image;  // keeps it attached
  char letter = 0;
  std::vector<int32_t> starts;                // of the disc's tracks 1 to N, then the lead-out
  std::map<int, std::vector<uint8_t>> audio;  // by track number
  std::set<int> data;
};

Layout Patterned() {
  auto disc = std::make_shared<PatternDisc>();
  Layout l{disc, disc->Letter(), {0, 450, 825, 1150, PatternDisc::kLeadout}, {}, {1}};
  for (int t = 2; t <= 4; ++t)
    l.audio[t] = disc->Blocks(l.starts[t - 1], l.starts[t] - l.starts[t - 1]);
  return l;
}

// Tracks of 1,001, 75, 1 and 6⅓ sectors: every remainder of a 4-sector read.
Layout Odd() {
  auto disc = std::make_shared<AudioDisc>(std::vector<size_t>{
      1001 * size_t(kSector), 75 * size_t(kSector), size_t(kSector), 6 * size_t(kSector) + 784});
  Layout l{disc, disc->Letter(), {}, {}, {}};
  for (int t = 1; t <= 4; ++t) {
    l.starts.push_back(disc->Start(t));
    l.audio[t] = disc->Track(t);
  }
  l.starts.push_back(disc->Start(4) + disc->Sectors(4));
  return l;
}

// A data track of 3 sectors before two audio tracks.
Layout Mixed() {
  auto disc = std::make_shared<TestDisc>(
      std::vector<std::vector<uint8_t>>{TestDisc::Pattern(300, 5), TestDisc::Pattern(77, 6)}, true,
      5000);
  Layout l{disc, disc->Letter(), {0, disc->StartLBA(1), disc->StartLBA(2)}, {}, {1}};
  l.starts.push_back(disc->StartLBA(2) + 77);
  l.audio[2] = disc->Track(1);
  l.audio[3] = disc->Track(2);
  return l;
}

struct Path {
  const char* name;
  eDriveAccess access;
};
constexpr Path kPaths[] = {{"pass-through", DRIVE_ACCESS_SPTI},
                           {"I/O control", DRIVE_ACCESS_IOCTL},
                           {"ASPI", DRIVE_ACCESS_ASPI}};

// The drive of `letter` on the path the source chose, selected; false when it lists none.
bool SelectLetter(DecAudioCD& cd, char letter) {
  for (int32_t i = 0; i < cd.DeviceCount(); ++i)
    if (cd.DeviceChar(i) == std::string(1, letter)) return cd.SelectDevice(i);
  return false;
}

}  // namespace

TEST(AccessPaths, EveryPathReadsTheSameTableAndTheSameBytes) {
  struct Image {
    const char* name;
    std::function<Layout()> make;
  };
  for (const Image& image :
       {Image{"pattern disc", Patterned}, Image{"odd lengths", Odd}, Image{"data first", Mixed}}) {
    Layout disc = image.make();
    int32_t tracks = int32_t(disc.starts.size()) - 1;
    for (const Path& path : kPaths) {
      SCOPED_TRACE(std::string(image.name) + " through " + path.name);
      DecAudioCD cd(path.access);
      ASSERT_EQ(cd.Access(), path.access);
      ASSERT_TRUE(SelectLetter(cd, disc.letter));
      EXPECT_TRUE(cd.DiscPresent());
      cTOCRef toc = cd.toc();
      ASSERT_TRUE(toc);
      ASSERT_EQ(toc->TrackCount(), tracks + 1);
      for (int32_t n = 1; n <= tracks + 1; ++n) {
        const cTOCTrack& entry = *toc->Track(n);
        EXPECT_EQ(entry.StartLBA(), disc.starts[size_t(n - 1)]) << n;
        EXPECT_EQ(entry.TrackNumber(), n <= tracks ? n : 0xAA) << n;
        EXPECT_EQ(entry.ADR(), 1) << n;
        EXPECT_EQ(entry.IsAudio(), !disc.data.count(n)) << n;
      }
      for (int t : disc.data) EXPECT_EQ(cd.OpenSource(t), STRM_DATA_TRACK) << t;
      for (const auto& [t, bytes] : disc.audio) {
        ASSERT_EQ(cd.OpenSource(t), STRM_OK) << t;
        testutil::Drained read = testutil::ReadToEnd(cd, 3 * kSector + 100);
        EXPECT_EQ(read.code, STRM_END) << t;
        EXPECT_EQ(read.bytes.size(), bytes.size()) << t;
        EXPECT_TRUE(read.bytes == bytes) << "track " << t << " differs";
      }
    }
  }
}

TEST(AccessPaths, WithoutAPathForcedTheFirstThatFindsADriveServes) {
  AudioDisc disc({10 * size_t(kSector)});
  DecAudioCD any;
  EXPECT_EQ(any.Access(), DRIVE_ACCESS_SPTI);
  EXPECT_EQ(DecAudioCD(DRIVE_ACCESS_AUTO).Access(), DRIVE_ACCESS_SPTI);
  // The I/O control path names no drive by its INQUIRY data.
  DecAudioCD ioctl(DRIVE_ACCESS_IOCTL);
  ASSERT_GE(ioctl.DeviceCount(), 1);
  EXPECT_EQ(ioctl.DeviceName(0), "Generic CD-ROM drive v1");
  EXPECT_NE(any.DeviceName(0), "Generic CD-ROM drive v1");
  EXPECT_EQ(DecAudioCD(DRIVE_ACCESS_ASPI).DeviceName(0), any.DeviceName(0));
}

}  // namespace corvane
