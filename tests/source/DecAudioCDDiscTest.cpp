// The CD audio source over the platform's own access path and a disc image as the drive.
#include <gtest/gtest.h>

#include <functional>

#include "corvane/CdAudio.h"
#include "fixtures/AudioDisc.h"
#include "fixtures/StreamReading.h"
#include "source/DecAudioCD.h"

namespace corvane {

using testutil::AudioDisc;

using testutil::Drained;
using testutil::ReadToEnd;

namespace {

constexpr size_t kSector = kCdSectorBytes;

// Tracks of 1,001, 75, 1 and 6⅓ sectors (the last padded to 7).
const std::vector<size_t> kTracks = {1001 * kSector, 75 * kSector, kSector, 6 * kSector + 784};

// disc is declared before cd, so the image exists before the source looks for drives and is
// destroyed after it. The drive is found by its letter because its index depends on which other
// drives the machine has. If no letter matches, drive stays at -1 and the checks in the
// constructor report it.
struct Rig {
  Rig() : disc(kTracks) {
    for (int32_t i = 0; i < cd.DeviceCount(); ++i)
      if (cd.DeviceChar(i) == std::string(1, disc.Letter())) drive = i;
    // EXPECT is used here because ASSERT returns from the enclosing function, which gtest does not
    // support in a constructor.
    EXPECT_GE(drive, 0);
    EXPECT_TRUE(cd.SelectDevice(drive));
  }
  AudioDisc disc;
  DecAudioCD cd;
  int32_t drive = -1;
};

}  // namespace

TEST(DecAudioCDDisc, ChoosesThePassThroughPathAndNamesTheDriveFromInquiry) {
  Rig rig;
  EXPECT_FALSE(rig.cd.DeviceName(rig.drive).empty());
  cTOCRef toc = rig.cd.toc();
  ASSERT_TRUE(toc);
  // The table holds one entry more than the four tracks. Entry 5 marks where the audio ends,
  // sector 1084, so track 4 counts with its padding as 7 sectors.
  EXPECT_EQ(toc->TrackCount(), 5);
  EXPECT_EQ(toc->Track(5)->StartLBA(), 1001 + 75 + 1 + 7);
}

TEST(DecAudioCDDisc, EveryTrackDeliversExactlyItsSectors) {
  Rig rig;
  for (int track = 1; track <= 4; ++track) {
    ASSERT_EQ(rig.cd.OpenSource(track), STRM_OK);
    Drained d = ReadToEnd(rig.cd);
    EXPECT_EQ(d.code, STRM_END) << track;
    EXPECT_EQ(d.bytes.size(), rig.disc.Track(track).size()) << track;
    EXPECT_TRUE(d.bytes == rig.disc.Track(track)) << track;
  }
}

// A second is 75 sectors, and the result is rounded to the nearest millisecond: 1001 * 1000 / 75 =
// 13346.67 gives 13347, but one sector, 13.33, gives 13. The padded track 4 counts 7 sectors,
// 93.33, hence 93.
TEST(DecAudioCDDisc, DurationOfShortTracks) {
  Rig rig;
  struct Row {
    int track;
    int32_t duration;
  };
  for (Row r : {Row{1, 13347}, Row{2, 1000}, Row{3, 13}, Row{4, 93}}) {
    ASSERT_EQ(rig.cd.OpenSource(r.track), STRM_OK);
    EXPECT_EQ(rig.cd.Duration(), r.duration) << r.track;
  }
}

TEST(DecAudioCDDisc, SelectTrackBounds) {
  Rig rig;
  struct Row {
    int32_t source;
    int32_t answer;
  };
  // Number 5 has an entry in the table but is no track, so it is refused just like 0 and 255.
  for (Row r : {Row{0, 4}, Row{1, 0}, Row{4, 0}, Row{5, 4}, Row{255, 4}})
    EXPECT_EQ(rig.cd.OpenSource(r.source), r.answer) << r.source;
  // The last successful open is still the current track.
  EXPECT_EQ(rig.cd.Duration(), 93);
}

TEST(DecAudioCDDisc, SeekToStartsAtTheSecond) {
  Rig rig;
  ASSERT_EQ(rig.cd.OpenSource(1), STRM_OK);
  // Track 1 lasts 13.347 s, so second 14 lies past its end.
  EXPECT_EQ(rig.cd.SeekTo(14, 1), STRM_BAD_SEEK);
  EXPECT_EQ(rig.cd.SeekTo(-1, 1), STRM_BAD_SEEK);
  ASSERT_EQ(rig.cd.SeekTo(10, 1), STRM_OK);
  EXPECT_EQ(rig.cd.position(), 10000);
  Drained d = ReadToEnd(rig.cd, 10000);
  const std::vector<uint8_t>& track = rig.disc.Track(1);
  EXPECT_EQ(d.code, STRM_END);
  // Ten seconds skip 10 * 75 = 750 of the 1001 sectors, which leaves 251.
  ASSERT_EQ(d.bytes.size(), (1001 - 750) * kSector);
  EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), track.begin() + 750 * kSector));
}

TEST(DecAudioCDDisc, TwoTracksOneAfterTheOther) {
  Rig rig;
  // The first track is left part-read: nothing of its buffer may leak into the next ones.
  ASSERT_EQ(rig.cd.OpenSource(1), STRM_OK);
  // 5000 bytes are two sectors and 296 bytes, so the read stops in the middle of the third sector.
  std::vector<uint8_t> part(5000);
  int32_t got = 0;
  ASSERT_EQ(rig.cd.Read(part.data(), 5000, got), STRM_OK);
  for (int track : {2, 3, 4}) {
    ASSERT_EQ(rig.cd.OpenSource(track), STRM_OK);
    EXPECT_TRUE(ReadToEnd(rig.cd, 3000).bytes == rig.disc.Track(track)) << track;
  }
}

TEST(DecAudioCDDisc, SectorThatFailsTwiceIsReadAgain) {
  Rig rig;
  // Track 1 starts at sector 0 of the disc, so these are its first sector, one in the middle and
  // its last.
  for (int32_t sector : {0, 500, 1000}) rig.disc.Faults()->FailSector(sector, 2);
  ASSERT_EQ(rig.cd.OpenSource(1), STRM_OK);
  Drained d = ReadToEnd(rig.cd);
  EXPECT_EQ(d.code, STRM_END);
  EXPECT_TRUE(d.bytes == rig.disc.Track(1));
  EXPECT_EQ(rig.cd.ReadErrorSector(), -1);
  // Two tries more for each of the three; the next track counts afresh.
  EXPECT_EQ(rig.cd.ReadRetries(), 6);
  ASSERT_EQ(rig.cd.OpenSource(2), STRM_OK);
  EXPECT_EQ(rig.cd.ReadRetries(), 0);
}

TEST(DecAudioCDDisc, SectorThatNeverReadsIsAReadErrorAfterTheBytesBeforeIt) {
  for (int32_t inTrack : {0, 1, 2, 3, 4, 6}) {
    // Each round gets its own disc, so the bad sector of one round cannot stop the next one early.
    Rig rig;
    int32_t lba = rig.disc.Start(4) + inTrack;
    rig.disc.Faults()->FailSector(lba);
    ASSERT_EQ(rig.cd.OpenSource(4), STRM_OK);
    Drained d = ReadToEnd(rig.cd, 1000);
    EXPECT_EQ(d.code, STRM_READ_ERROR) << inTrack;
    EXPECT_EQ(rig.cd.ReadErrorSector(), lba);
    const std::vector<uint8_t>& track = rig.disc.Track(4);
    // Exactly the whole sectors before the bad one arrive: none for 0, and 6 * 2352 = 14112 bytes
    // for 6.
    ASSERT_EQ(d.bytes.size(), size_t(inTrack) * kSector);
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), track.begin())) << inTrack;
  }
}

TEST(DecAudioCDDisc, TheDiscIsReadRightAfterTheTrayCloses) {
  Rig rig;
  ASSERT_TRUE(rig.cd.OpenCD());
  ASSERT_TRUE(rig.cd.CloseCD());
  // The drive reports the new medium once; that is news, not a failure of the request.
  struct Row {
    const char* name;
    std::function<bool()> call;
  };
  for (const Row& r : {Row{"disc present", [&] { return rig.cd.DiscPresent(); }},
                       Row{"table", [&] { return rig.cd.toc() != nullptr; }},
                       Row{"open track", [&] { return rig.cd.OpenSource(2) == STRM_OK; }}}) {
    // The change is announced again before each call, so each of the three has to cope with it by
    // itself and does not profit from an earlier one.
    rig.disc.Faults()->ChangeMedium();
    EXPECT_TRUE(r.call()) << r.name;
  }
}

}  // namespace corvane
