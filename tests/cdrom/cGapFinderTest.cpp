// Finding where a track's pregap begins by halving, over a sub-channel given by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "cdrom/cGapFinder.h"

namespace corvane {

namespace {

// Track 7 from `first` on (its pregap included), track 6 before; blocks in `unreadable`
// give no position.
cGapFinder::QReader Disc(int32_t first, std::set<int32_t> unreadable = {}) {
  return [=](int32_t lba, SubQ& q) {
    if (unreadable.count(lba)) return false;
    q.track = lba >= first ? 7 : 6;
    q.index = lba >= first ? 0 : 1;
    q.absolute = lba;
    return true;
  };
}

constexpr int32_t kPrevious = 10000, kStart = 30000;  // INDEX 01 of tracks 6 and 7

}  // namespace

TEST(cGapFinder, FindsTheFirstBlockOfThePregapInAboutLog2Reads) {
  const int log2 = int(std::ceil(std::log2(kStart - kPrevious)));
  struct Row {
    int32_t pregap;
    int most;  // reads
  };
  for (const Row& row : {Row{0, 1}, Row{1, log2 + 1}, Row{2, log2 + 1}, Row{150, log2 + 1},
                         Row{5000, log2 + 1}, Row{kStart - kPrevious - 1, log2 + 1}}) {
    SCOPED_TRACE(row.pregap);
    cGapFinder finder(Disc(kStart - row.pregap));
    EXPECT_EQ(finder.FirstBlock(7, kPrevious, kStart), kStart - row.pregap);
    EXPECT_LE(finder.Reads(), row.most);
  }
}

TEST(cGapFinder, BlocksWithoutAPositionAreReadAroundNotTrusted) {
  // The frames of a catalogue number every 100 blocks (at 29850, 29950 ...), and a stretch
  // that does not read around the first halving point (19999), one block short of the tries.
  std::set<int32_t> unreadable;
  for (int32_t lba = 0; lba < kStart; lba += 100) unreadable.insert(lba + 50);
  for (int32_t lba = 19996; lba <= 20002; ++lba) unreadable.insert(lba);
  struct Row {
    int32_t first;     // the truth
    int32_t expected;  // what the sub-channel tells
  };
  for (const Row& row : {Row{kStart - 152, kStart - 152}, Row{kStart - 1, kStart - 1},
                         Row{kStart - 100, kStart - 100}, Row{20010, 20010},
                         // One block that cannot be told goes with the pregap ...
                         Row{kStart - 150, kStart - 150}, Row{kStart - 149, kStart - 150},
                         // ... but not right before INDEX 01 (29999 here).
                         Row{kStart, kStart},
                         // A longer stretch cannot be told at all.
                         Row{20000, -1}, Row{20003, -1}}) {
    SCOPED_TRACE(row.first);
    std::set<int32_t> blocks = unreadable;
    if (row.first == kStart) blocks.insert(kStart - 1);
    cGapFinder finder(Disc(row.first, blocks));
    EXPECT_EQ(finder.FirstBlock(7, kPrevious, kStart), row.expected);
    EXPECT_LE(finder.Reads(), 40);
  }
}

TEST(cGapFinder, ASubChannelThatNeverReadsIsAFailureNotAnAnswer) {
  cGapFinder finder([](int32_t, SubQ&) { return false; });
  EXPECT_EQ(finder.FirstBlock(7, kPrevious, kStart), -1);
  // The probe before INDEX 01 has no later neighbour to try.
  EXPECT_EQ(finder.Reads(), cGapFinder::kTriesPerProbe / 2);
  // Tracks next to each other need no read at all.
  cGapFinder adjacent([](int32_t, SubQ&) { return false; });
  EXPECT_EQ(adjacent.FirstBlock(7, 99, 100), 100);
  EXPECT_EQ(adjacent.Reads(), 0);
}

}  // namespace corvane
