/*
 * Checks the CD source against a fake drive whose State is shared between the test and the fake.
 * Values set in State steer what the drive answers, and its counters show which calls reached it,
 * even after the source is gone. A drive has to be selected before a track can be opened. Duration
 * then describes the open track until another open succeeds.
 */
#include <gtest/gtest.h>

#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/FakeCDAccess.h"
#include "source/DecAudioCD.h"
#include "source/StrmTags.h"

namespace corvane {

using testutil::FakeCDAccess;
using State = FakeCDAccess::State;

namespace {

// Track n has 70 + n sectors, so each track has its own duration and a wrongly opened one shows
// up.
std::shared_ptr<State> TwelveTracks() {
  auto s = std::make_shared<State>();
  for (int32_t n = 1; n <= 12; ++n) s->trackLengths.push_back(70 + n);
  return s;
}

// The factory holds its own reference to the state, and the caller's copy keeps the counters
// readable once the source is destroyed.
std::vector<cdManager::Backend> Over(const std::shared_ptr<State>& s) {
  return {{[s] { return FakeCDAccess::Make(s); }}};
}

}  // namespace

TEST(DecAudioCD, OpensATrackByItsNumber) {
  struct Row {
    int32_t source;
    int32_t answer;
    int32_t duration;
  };
  // Track 2 (72 sectors, 960 ms) is open before each row; a refused number leaves it open.
  for (const Row& r :
       {Row{3, 0, 973}, Row{12, 0, 1093}, Row{13, 4, 960}, Row{0, 4, 960}, Row{255, 4, 960},
        Row{256, 4, 960}, Row{-1, 4, 960}, Row{INT32_MIN, 4, 960}, Row{INT32_MAX, 4, 960},
        // 258 would be track 2 again if the number were cut to a byte
        Row{258, 4, 960}, Row{259, 4, 960}}) {
    auto state = TwelveTracks();
    DecAudioCD cd(Over(state));
    ASSERT_TRUE(cd.SelectDevice(0));
    ASSERT_EQ(cd.OpenSource(2), 0);
    // If 259 were cut to a byte it would open track 3, and the duration would be 973 instead of
    // 960.
    EXPECT_EQ(cd.OpenSource(r.source), r.answer) << r.source;
    EXPECT_EQ(cd.Duration(), r.duration) << r.source;
  }
}

TEST(DecAudioCD, ForwardsToItsManagerAndAnswersItsOwnParts) {
  auto state = TwelveTracks();
  state->letters = {"D", "E"};
  state->names = {"ONE", "TWO"};
  {
    DecAudioCD cd(Over(state));
    EXPECT_EQ(state->inits, 1);
    EXPECT_EQ(cd.DeviceCount(), 2);
    EXPECT_EQ(cd.DeviceChar(1), "E");
    EXPECT_EQ(cd.DeviceName(0), "ONE");
    EXPECT_FALSE(cd.SelectDevice(2));
    EXPECT_EQ(cd.toc(), nullptr);  // no drive selected yet
    EXPECT_TRUE(cd.SelectDevice(1));
    EXPECT_EQ(state->selected, 1);
    int before = state->tocReads;
    ASSERT_TRUE(cd.toc());
    ASSERT_TRUE(cd.toc());
    // The table is read from the drive on every call and not kept, so two calls add two reads.
    EXPECT_EQ(state->tocReads, before + 2);
    EXPECT_EQ(cd.toc()->TrackCount(), 13);
    EXPECT_TRUE(cd.DiscPresent());
    EXPECT_TRUE(cd.OpenCD());
    state->trayAnswer = CDACCESS_FAILED;
    EXPECT_FALSE(cd.CloseCD());

    EXPECT_TRUE(cd.Seekable());
    EXPECT_TRUE(cd.Force16Bit());
    ASSERT_NE(cd.Tags(), nullptr);
    EXPECT_EQ(cd.Tags()->TagCount(), 0);
    // The source is its own info object. The cast matters because the base part may lie at another
    // address than the whole object.
    EXPECT_EQ(&cd.info(), static_cast<cSoundInf*>(&cd));
    EXPECT_EQ(cd.Extensions(), std::vector<std::string>{"cda"});
    EXPECT_EQ(cd.WFXPointer()->nSamplesPerSec, 44100u);
    EXPECT_EQ(cd.Bitrate(), 1411200);
    EXPECT_EQ(cd.SampleRate(), 44100);
    EXPECT_EQ(cd.channels(), 2);
    EXPECT_EQ(cd.bitspersample(), 16);

    // The third sector of track 4 fails for good. The read below asks for 37.5 sectors, so it runs
    // into it and delivers the two before it.
    state->failures[FakeCDAccess::TrackStart(*state, 4) + 2] = -1;
    ASSERT_EQ(cd.OpenSource(4), 0);
    std::vector<uint8_t> buf(88200);
    int32_t got = 0;
    EXPECT_EQ(cd.Read(buf.data(), 88200, got), STRM_READ_ERROR);
    EXPECT_EQ(got, 2 * 2352);
    EXPECT_EQ(cd.ReadErrorSector(), FakeCDAccess::TrackStart(*state, 4) + 2);
    EXPECT_TRUE(cd.EndOfStream());
    // Two sectors are 26.67 ms, rounded to 27.
    EXPECT_EQ(cd.position(), 27);
    ASSERT_EQ(cd.SeekTo(0, 1), 0);
    EXPECT_EQ(cd.ReadErrorSector(), -1);
    EXPECT_EQ(cd.CloseSource(), 0);
    // Closing the track leaves the drive access open; it is released when the source is destroyed
    // at the end of this block.
    EXPECT_EQ(state->deinits, 0);
  }
  EXPECT_EQ(state->deinits, 1);
  EXPECT_EQ(state->destroyed, 1);
}

// With an empty backend list the device calls answer with zero, false or an error code, but toc
// raises an error. A null table is the answer for a backend with no drive selected.
TEST(DecAudioCD, WithoutBackend) {
  DecAudioCD cd(std::vector<cdManager::Backend>{});
  EXPECT_EQ(cd.DeviceCount(), 0);
  EXPECT_FALSE(cd.SelectDevice(0));
  EXPECT_FALSE(cd.DiscPresent());
  EXPECT_FALSE(cd.OpenCD());
  EXPECT_EQ(cd.OpenSource(1), STRM_OPEN_FAILED);
  EXPECT_EQ(cd.Tags()->TagCount(), 0);
  // No table of contents without a backend.
  EXPECT_EQ(testutil::Raised([&] { cd.toc(); }).Number(), corvane::ERR_NO_BACKEND);
}

}  // namespace corvane
