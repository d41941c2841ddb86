/*
 * Tests how cdManager picks a drive backend and streams a track from it. The manager gets a list
 * of factories, tries the backends in order and keeps the first that accepts; a drive and then a
 * track must be selected before audio can be read. The backends are fakes that share a state
 * object with the test, which sets the disc and its failures there and reads back the calls made.
 * Sectors are fetched up to four at a time and handed out in chunks of another size, so positions,
 * seeks and retries are checked around that group of four.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cdrom/cdManager.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/FakeCDAccess.h"
#include "fixtures/StreamReading.h"

namespace corvane {

using testutil::FakeCDAccess;
using State = FakeCDAccess::State;

using testutil::Drained;
using testutil::ReadToEnd;

namespace {

std::shared_ptr<State> Disc(std::vector<int32_t> lengths) {
  // The state is shared with each fake made from it and outlives them, so counts of releases can
  // be read after the manager is gone. Lengths are in sectors, laid end to end from block 0: {10,
  // 20} puts track 2 at 10 and the lead-out at 30.
  auto s = std::make_shared<State>();
  s->trackLengths = std::move(lengths);
  return s;
}

// A manager over one fake drive, selected.
struct Rig {
  explicit Rig(std::vector<int32_t> lengths)
      : state(Disc(std::move(lengths))),
        manager({{[s = state] { return FakeCDAccess::Make(s); }}}) {
    manager.InitManager(false);
    manager.SelectDevice(0);
  }
  std::vector<uint8_t> Track(int32_t n) {
    int32_t start = FakeCDAccess::TrackStart(*state, n);
    return FakeCDAccess::Sectors(start, FakeCDAccess::TrackStart(*state, n + 1) - start);
  }
  // `state` must stay declared before `manager`: members are initialised in declaration order, and
  // the manager's factory copies this pointer.
  std::shared_ptr<State> state;
  cdManager manager;
};

}  // namespace

TEST(cdManager, TriesCandidatesInOrderAndKeepsTheFirstThatAccepts) {
  struct Row {
    std::vector<int32_t> answers;
    bool disableIOCTL;
    int chosen;  // -1: none
    // The permitted candidates are all made up front, but they are set up only until one accepts:
    // answers 4, 0, 0 give 1, 1, 1 made and 1, 1, 0 set up. A disabled I/O control path is not
    // even made.
    std::vector<int> made, inits;
  };
  // The middle candidate is the I/O control path.
  for (const Row& r : {Row{{0, 0, 0}, false, 0, {1, 1, 1}, {1, 0, 0}},
                       Row{{4, 0, 0}, false, 1, {1, 1, 1}, {1, 1, 0}},
                       Row{{4, 4, 0}, false, 2, {1, 1, 1}, {1, 1, 1}},
                       Row{{4, 4, 9}, false, -1, {1, 1, 1}, {1, 1, 1}},
                       Row{{4, 0, 0}, true, 2, {1, 0, 1}, {1, 0, 1}}}) {
    std::vector<std::shared_ptr<State>> states;
    std::vector<cdManager::Backend> candidates;
    for (size_t i = 0; i < 3; ++i) {
      states.push_back(Disc({10}));
      states[i]->initAnswer = r.answers[i];
      states[i]->letters = {std::string(1, char('P' + i))};
      candidates.push_back({[s = states[i]] { return FakeCDAccess::Make(s); }, i == 1});
    }
    {
      cdManager m(candidates);
      EXPECT_EQ(m.InitManager(r.disableIOCTL), r.chosen >= 0);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(states[i]->made, r.made[i]) << i;
        EXPECT_EQ(states[i]->inits, r.inits[i]) << i;
        // A candidate that refused is dropped at once; those after the chosen one stay.
        EXPECT_EQ(states[i]->destroyed, r.inits[i] == 1 && int(i) != r.chosen) << i;
      }
      EXPECT_EQ(m.DeviceCount(), r.chosen >= 0 ? 1 : 0);
      EXPECT_EQ(m.DeviceChar(0), r.chosen >= 0 ? std::string(1, char('P' + r.chosen)) : "");
    }
    for (size_t i = 0; i < 3; ++i) {
      // Only the chosen candidate is shut down when the manager goes; one that refused set-up is
      // just destroyed.
      EXPECT_EQ(states[i]->deinits, int(i) == r.chosen) << i;
      EXPECT_EQ(states[i]->destroyed, r.made[i]) << i;
    }
  }
}

TEST(cdManager, ThePlatformsPathsInTrialOrderOrOneAlone) {
  const eDriveAccess order[] = {DRIVE_ACCESS_SPTI, DRIVE_ACCESS_IOCTL, DRIVE_ACCESS_ASPI};
  std::vector<cdManager::Backend> rows = cdManager::DefaultBackends();
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].access, order[i]) << i;
    EXPECT_EQ(rows[i].isIOCTL, order[i] == DRIVE_ACCESS_IOCTL) << i;
    std::vector<cdManager::Backend> alone = cdManager::DefaultBackends(order[i]);
    ASSERT_EQ(alone.size(), 1u) << i;
    EXPECT_EQ(alone[0].access, order[i]) << i;
  }
  EXPECT_TRUE(cdManager::DefaultBackends(eDriveAccess(7)).empty());
}

TEST(cdManager, TellsThePathInUse) {
  struct Row {
    std::vector<int32_t> answers;
    bool disableIOCTL;
    eDriveAccess chosen;
  };
  for (const Row& r :
       {Row{{0, 0, 0}, false, DRIVE_ACCESS_SPTI}, Row{{4, 0, 0}, false, DRIVE_ACCESS_IOCTL},
        Row{{4, 0, 0}, true, DRIVE_ACCESS_ASPI}, Row{{4, 4, 4}, false, DRIVE_ACCESS_AUTO}}) {
    std::vector<cdManager::Backend> candidates;
    const eDriveAccess paths[] = {DRIVE_ACCESS_SPTI, DRIVE_ACCESS_IOCTL, DRIVE_ACCESS_ASPI};
    for (size_t i = 0; i < 3; ++i) {
      auto state = Disc({10});
      state->initAnswer = r.answers[i];
      candidates.push_back({[state] { return FakeCDAccess::Make(state); }, i == 1, paths[i]});
    }
    cdManager m(candidates);
    EXPECT_EQ(m.Access(), DRIVE_ACCESS_AUTO);
    m.InitManager(r.disableIOCTL);
    EXPECT_EQ(m.Access(), r.chosen);
  }
}

TEST(cdManager, WithoutBackendQueriesAnswerEmptyAndTheTableIsAnError) {
  cdManager m(std::vector<cdManager::Backend>{});
  EXPECT_FALSE(m.InitManager(false));
  EXPECT_EQ(m.DeviceCount(), 0);
  EXPECT_EQ(m.DeviceName(0), "");
  EXPECT_EQ(m.DeviceChar(0), "");
  EXPECT_FALSE(m.SelectDevice(0));
  EXPECT_FALSE(m.OpenCD());
  EXPECT_FALSE(m.CloseCD());
  EXPECT_FALSE(m.IsDiscPresent());
  // Of these calls only GetTOC raises an error without a backend; the others answer false, zero or
  // empty, and SelectTrack gives its code.
  EXPECT_EQ(testutil::RaisedNumber([&] { m.GetTOC(); }), corvane::ERR_NO_BACKEND);
  EXPECT_EQ(m.SelectTrack(1), CDMANAGER_NO_TRACK);
}

TEST(cdManager, ForwardsDriveRequests) {
  Rig rig({10, 20});
  rig.state->names = {"HL-DT-ST DVDRAM GH24NSD1 LG00"};
  EXPECT_EQ(rig.manager.DeviceName(0), "HL-DT-ST DVDRAM GH24NSD1 LG00");
  EXPECT_TRUE(rig.manager.SelectDevice(0));
  EXPECT_FALSE(rig.manager.SelectDevice(1));
  EXPECT_TRUE(rig.manager.OpenCD());
  rig.state->trayAnswer = CDACCESS_FAILED;
  EXPECT_FALSE(rig.manager.CloseCD());
  EXPECT_TRUE(rig.manager.IsDiscPresent());
  cTOCRef toc = rig.manager.GetTOC();
  ASSERT_TRUE(toc);
  EXPECT_EQ(toc->TrackCount(), 3);
  EXPECT_EQ(toc->Track(3)->StartLBA(), 30);
  rig.state->discPresent = false;
  EXPECT_EQ(rig.manager.GetTOC(), nullptr);
}

TEST(cdManager, ATableNoDiscHasIsNoTable) {
  // Tracks going backwards, one longer than a disc, lengths past 32 bits.
  for (std::vector<int32_t> lengths :
       {std::vector<int32_t>{10, -20, 30}, {10, 450001}, {-2147483000, 2147483647}}) {
    // The first disc puts track 2 at block 10 and track 3 at -10. The second has a track of
    // 450,001 blocks, one more than 100 minutes at 75 a second. With no table, SelectTrack finds
    // no track either.
    Rig rig(lengths);
    EXPECT_EQ(rig.manager.GetTOC(), nullptr) << lengths[1];
    EXPECT_EQ(rig.manager.SelectTrack(2), CDMANAGER_NO_TRACK) << lengths[1];
  }
}

TEST(cdManager, SelectTrackBounds) {
  struct Row {
    // Kept as int so that 257 can be written; the cast to uint8_t makes it 1, which is accepted.
    int track;
    int32_t answer;
    int32_t duration;  // of the track then current
  };
  // Track 2 (75 sectors) is current before each row.
  for (Row r : {Row{0, 3, 1000}, Row{1, 0, 13}, Row{3, 0, 27}, Row{4, 3, 1000}, Row{255, 3, 1000},
                Row{256 + 1, 0, 13}}) {
    Rig rig({1, 75, 2});
    ASSERT_EQ(rig.manager.SelectTrack(2), 0);
    EXPECT_EQ(rig.manager.SelectTrack(uint8_t(r.track)), r.answer) << r.track;
    // Durations round to the nearest millisecond: 1 sector is 13.33 and gives 13, 2 are 26.67 and
    // give 27. A refused choice leaves track 2 current, 75 sectors or 1,000.
    EXPECT_EQ(rig.manager.Duration(), r.duration) << r.track;
  }
  Rig rig({10});
  rig.state->discPresent = false;
  EXPECT_EQ(rig.manager.SelectTrack(1), CDMANAGER_NO_TRACK);
  rig.state->discPresent = true;
  rig.state->selected = -1;
  EXPECT_EQ(rig.manager.SelectTrack(1), CDMANAGER_NO_TRACK);
}

TEST(cdManager, OnlyAudioTracksTheDiscHoldsAreSelected) {
  struct Row {
    int32_t first;  // the disc's first track
    int32_t data;   // a data track; 0 for none
    int track;
    int32_t answer;
    int32_t duration;  // of the track then current: a refused one leaves track 3 current
  };
  for (Row r : {Row{1, 1, 1, CDMANAGER_DATA_TRACK, 400}, Row{1, 1, 2, 0, 267},
                Row{1, 2, 2, CDMANAGER_DATA_TRACK, 400},
                // A disc that starts at track 2 has no track 1, though its table has an entry 1.
                Row{2, 0, 1, CDMANAGER_NO_TRACK, 400}, Row{2, 0, 2, 0, 267},
                Row{2, 0, 4, CDMANAGER_NO_TRACK, 400}}) {
    SCOPED_TRACE("first " + std::to_string(r.first) + " data " + std::to_string(r.data) +
                 " track " + std::to_string(r.track));
    Rig rig({10, 20, 30});
    rig.state->firstTrack = r.first;
    if (r.data) rig.state->dataTracks = {r.data};
    ASSERT_EQ(rig.manager.SelectTrack(3), 0);
    EXPECT_EQ(rig.manager.SelectTrack(uint8_t(r.track)), r.answer);
    EXPECT_EQ(rig.manager.Duration(), r.duration);
  }
}

TEST(cdManager, DeliversExactlyTheTracksSectors) {
  // Track 2 has the next track after it; track 3 has the lead-out, which cannot be read.
  for (int32_t length : {1001, 1, 2, 3, 4, 5, 75, 8}) {
    for (int32_t track : {2, 3}) {
      for (int32_t chunk : {88200, 1000, 9408}) {
        // Lengths 1 to 5 cover each remainder of a four-sector request. The chunks are larger than
        // a request, smaller than a sector, and exactly four sectors, 9,408 bytes.
        Rig rig({5, length, length});
        ASSERT_EQ(rig.manager.SelectTrack(uint8_t(track)), 0);
        Drained d = ReadToEnd(rig.manager, chunk);
        EXPECT_EQ(d.code, STRM_END);
        EXPECT_TRUE(d.bytes == rig.Track(track)) << length << " " << track << " " << chunk;
        int32_t start = FakeCDAccess::TrackStart(*rig.state, track);
        // Rounded up: 1,001 sectors take 250 requests of four and one of a single sector, 251 in
        // all, so no request is repeated.
        EXPECT_EQ(int32_t(rig.state->reads.size()), (length + 3) / 4);
        for (auto [lba, n] : rig.state->reads) {
          EXPECT_GE(lba, start);
          EXPECT_LE(lba + n, start + length);
          EXPECT_LE(n, 4);
        }
        EXPECT_TRUE(rig.manager.EndOfStream());
        // After the end: at once, nothing more, the drive left alone.
        size_t reads = rig.state->reads.size();
        int32_t got = 0;
        uint8_t byte;
        EXPECT_EQ(rig.manager.Read(&byte, 1, got), STRM_END);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(rig.state->reads.size(), reads);
      }
    }
  }
}

TEST(cdManager, DurationAndPositionInMilliseconds) {
  struct Row {
    int32_t sectors, duration, positionAfterOneByte;
  };
  for (Row r : {Row{75, 1000, 53}, Row{1, 13, 13}, Row{2, 27, 27}, Row{1001, 13347, 53},
                Row{4500, 60000, 53}}) {
    Rig rig({r.sectors});
    ASSERT_EQ(rig.manager.SelectTrack(1), 0);
    EXPECT_EQ(rig.manager.Duration(), r.duration) << r.sectors;
    EXPECT_EQ(rig.manager.position(), 0);
    uint8_t byte;
    int32_t got = 0;
    ASSERT_EQ(rig.manager.Read(&byte, 1, got), STRM_OK);
    // The position counts sectors fetched, not bytes handed out: reading one byte has already
    // brought in four sectors, 53.3 ms. Tracks shorter than that stop at their own length, 13 or
    // 27.
    EXPECT_EQ(rig.manager.position(), r.positionAfterOneByte) << r.sectors;
    ReadToEnd(rig.manager, 4096);
    EXPECT_EQ(rig.manager.position(), r.duration) << r.sectors;
  }
}

TEST(cdManager, SeekToWholeSeconds) {
  Rig rig({7, 1001});
  ASSERT_EQ(rig.manager.SelectTrack(2), 0);
  std::vector<uint8_t> track = rig.Track(2);
  struct Row {
    int32_t value, mode, answer;
  };
  // The track lasts 13.35 seconds, so 13 is the last whole second in it and 14 is refused. Modes 0
  // and 2 are refused as well, and a refused seek leaves the position where it was.
  for (Row r : {Row{-1, 1, 3}, Row{14, 1, 3}, Row{2, 0, 3}, Row{2, 2, 3}}) {
    EXPECT_EQ(rig.manager.SeekTo(r.value, r.mode), r.answer) << r.value << " " << r.mode;
    EXPECT_EQ(rig.manager.position(), 0);
  }
  // From the second round on, the stream has been read to its end, so the seek must also bring an
  // ended stream back. Second 13 starts at sector 975 and leaves 26.
  for (int32_t second : {10, 0, 13}) {
    ASSERT_EQ(rig.manager.SeekTo(second, 1), 0);
    EXPECT_EQ(rig.manager.position(), second * 1000);
    Drained d = ReadToEnd(rig.manager, 5000);
    EXPECT_EQ(d.code, STRM_END);
    EXPECT_TRUE(
        std::equal(d.bytes.begin(), d.bytes.end(), track.begin() + second * 75 * 2352, track.end()))
        << second;
    EXPECT_EQ(d.bytes.size(), track.size() - size_t(second) * 75 * 2352);
  }
}

TEST(cdManager, SeekToTheLastWholeSecondOfAnExactTrackEndsIt) {
  Rig rig({150});
  ASSERT_EQ(rig.manager.SelectTrack(1), 0);
  EXPECT_EQ(rig.manager.SeekTo(3, 1), STRM_BAD_SEEK);
  // 150 sectors are exactly 2 seconds, so second 2 is the end itself: allowed, but with nothing
  // left to read.
  EXPECT_EQ(rig.manager.SeekTo(2, 1), STRM_OK);
  EXPECT_TRUE(rig.manager.EndOfStream());
  Drained d = ReadToEnd(rig.manager, 100);
  EXPECT_EQ(d.code, STRM_END);
  EXPECT_TRUE(d.bytes.empty());
}

TEST(cdManager, RefusedSeekKeepsTheUnreadBytes) {
  Rig rig({30});
  ASSERT_EQ(rig.manager.SelectTrack(1), 0);
  std::vector<uint8_t> bytes(100);
  int32_t got = 0;
  // These 100 bytes leave 9,308 of the four fetched sectors waiting in the manager. A refused seek
  // that dropped them would leave a gap in the joined bytes.
  ASSERT_EQ(rig.manager.Read(bytes.data(), 100, got), STRM_OK);
  ASSERT_EQ(rig.manager.SeekTo(-1, 1), STRM_BAD_SEEK);
  Drained d = ReadToEnd(rig.manager, 3000);
  bytes.insert(bytes.end(), d.bytes.begin(), d.bytes.end());
  EXPECT_TRUE(bytes == rig.Track(1));
}

TEST(cdManager, NextTrackStartsWithItsOwnFirstSector) {
  Rig rig({10, 9});
  ASSERT_EQ(rig.manager.SelectTrack(1), 0);
  std::vector<uint8_t> part(5000);
  int32_t got = 0;
  // 5,000 bytes stop inside the third sector, with 4,408 already fetched bytes of track 1 left.
  // SelectTrack must discard them, or track 2 would begin with audio of track 1.
  ASSERT_EQ(rig.manager.Read(part.data(), 5000, got), STRM_OK);
  ASSERT_EQ(rig.manager.SelectTrack(2), 0);
  EXPECT_EQ(rig.manager.position(), 0);
  Drained d = ReadToEnd(rig.manager, 4000);
  EXPECT_EQ(d.code, STRM_END);
  EXPECT_TRUE(d.bytes == rig.Track(2));
}

TEST(cdManager, RetriesFailedReadsAndReportsASectorThatNeverReads) {
  struct Row {
    int32_t sector;  // in the track
    int failures;    // -1: never reads
  };
  // The track is 11 sectors from block 3.
  for (Row r : {Row{5, 1}, Row{5, 2}, Row{0, 3}, Row{10, 5}, Row{9, 7}, Row{0, -1}, Row{5, -1},
                Row{10, -1}, Row{4, -1}}) {
    Rig rig({3, 11});
    int32_t start = 3;
    // Failures are keyed by block on the disc, so the track's start is added. Seven failures
    // outlast the four tries of the whole request, so that row succeeds only through repeated
    // reads of single sectors.
    rig.state->failures[start + r.sector] = r.failures;
    ASSERT_EQ(rig.manager.SelectTrack(2), 0);
    Drained d = ReadToEnd(rig.manager, 8000);
    std::vector<uint8_t> track = rig.Track(2);
    if (r.failures >= 0) {
      EXPECT_EQ(d.code, STRM_END) << r.sector << " " << r.failures;
      EXPECT_TRUE(d.bytes == track) << r.sector << " " << r.failures;
      EXPECT_EQ(rig.manager.ReadErrorSector(), -1);
      continue;
    }
    EXPECT_EQ(d.code, STRM_READ_ERROR) << r.sector;
    EXPECT_EQ(rig.manager.ReadErrorSector(), start + r.sector);
    // The good sectors before the bad one are still delivered: for sector 5 that is 5 * 2,352 =
    // 11,760 bytes, including sector 4, which shared the failed request.
    ASSERT_EQ(d.bytes.size(), size_t(r.sector) * 2352) << r.sector;
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), track.begin())) << r.sector;
    EXPECT_TRUE(rig.manager.EndOfStream());
    // The same sectors were asked for again three times before going one by one.
    int32_t chunk = start + r.sector / 4 * 4;
    // Sector 10 lies in the request that starts at sector 8 and holds only the 3 left of 11: block
    // 3 + 8 = 11, count 3. Reads of one sector have another count and do not match.
    auto same = std::count(rig.state->reads.begin(), rig.state->reads.end(),
                           std::pair<int32_t, int32_t>(chunk, std::min(4, 11 - r.sector / 4 * 4)));
    EXPECT_EQ(same, 1 + cdManager::kReadRetries) << r.sector;
    // Asked again, the stream answers the same failure without going back to the disc.
    size_t reads = rig.state->reads.size();
    uint8_t byte;
    int32_t got = 0;
    EXPECT_EQ(rig.manager.Read(&byte, 1, got), STRM_READ_ERROR);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(rig.state->reads.size(), reads);
    // Opening the track again starts afresh.
    ASSERT_EQ(rig.manager.SelectTrack(2), 0);
    EXPECT_EQ(rig.manager.ReadErrorSector(), -1);
    EXPECT_FALSE(rig.manager.EndOfStream());
  }
}

TEST(cdManager, StreamFormatAndFixedAnswers) {
  Rig rig({10});
  cdManager& m = rig.manager;
  const WAVEFORMATEX* wfx = m.WFXPointer();
  EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wfx->nChannels, 2);
  EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
  EXPECT_EQ(wfx->nAvgBytesPerSec, 176400u);
  EXPECT_EQ(wfx->nBlockAlign, 4);
  EXPECT_EQ(wfx->wBitsPerSample, 16);
  EXPECT_EQ(m.SelectTrack(1), 0);
  // The pointer must survive a track change, so a caller may keep it.
  EXPECT_EQ(m.WFXPointer(), wfx);
  EXPECT_EQ(&m.info(), static_cast<cSoundInf*>(&m));
  EXPECT_EQ(m.Extensions(), std::vector<std::string>{"cda"});
  EXPECT_TRUE(m.Seekable());
  EXPECT_TRUE(m.Force16Bit());
  EXPECT_EQ(m.Tags(), nullptr);
  EXPECT_EQ(m.SampleRate(), 44100);
  EXPECT_EQ(m.channels(), 2);
  EXPECT_EQ(m.bitspersample(), 16);
  EXPECT_EQ(m.Bitrate(), 1411200);
  EXPECT_EQ(m.CloseSource(), 0);
  EXPECT_NE(m.OpenSource(1), 0);
}

TEST(cdManager, StreamCallsBeforeATrackAreErrors) {
  // A drive is selected but no track. Each of these calls raises the error instead of answering a
  // value, which could pass for a real position or length.
  Rig rig({10});
  cdManager& m = rig.manager;
  uint8_t byte;
  int32_t got = 0;
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { m.Read(&byte, 1, got); }, [&] { m.SeekTo(0, 1); }, [&] { m.position(); },
           [&] { m.Duration(); }, [&] { m.EndOfStream(); }})
    EXPECT_EQ(testutil::RaisedNumber(call), corvane::ERR_NO_TRACK);
  EXPECT_TRUE(rig.state->reads.empty());
}

TEST(cdManager, SettingUpAgainReleasesTheBackendInUse) {
  auto first = Disc({10});
  cdManager m({{[s = first] { return FakeCDAccess::Make(s); }}});
  ASSERT_TRUE(m.InitManager(false));
  // The second set-up makes a new backend and shuts down and destroys the old one exactly once;
  // the new one is still in use when the counts are read.
  ASSERT_TRUE(m.InitManager(false));
  EXPECT_EQ(first->made, 2);
  EXPECT_EQ(first->deinits, 1);
  EXPECT_EQ(first->destroyed, 1);
}

}  // namespace corvane
