// Secure ripping through the public control: read offset correction against the PCM the
// image holds, the checksums of every rip against the second implementation, and test and
// copy on a drive whose sectors read wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cdrom/mdlCrc32.h"
#include "corvane/CdAudio.h"
#include "corvane/cAccurateRip.h"
#include "fixtures/AccurateRipOracle.h"
#include "fixtures/ControlHarness.h"
#include "fixtures/HttpFolderServer.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"
#include "platform/devices/DriveFaults.h"

namespace corvane {

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::TestDisc;

constexpr int64_t kSector = kCdSectorBytes;

// A harness that also keeps the progress values.
struct Harness : testutil::ControlHarness {
  using ControlHarness::ControlHarness;
  void Progress(int32_t percent) override {
    progress.push_back(percent);
    if (onProgress) onProgress(percent);
  }
  std::vector<int32_t> progress;
  std::function<void(int32_t)> onProgress;
};

// A disc and what a drive with a read offset delivers from it.
struct Disc {
  Disc(std::vector<Bytes> tracks, size_t dataBytes = 0)
      : audio(int(tracks.size())),
        disc(std::move(tracks), true, dataBytes),
        data(int32_t((dataBytes + 2047) / 2048)),
        leadout(disc.StartLBA(audio) + int32_t(disc.Track(audio).size() / kSector)) {}
  // The byte at `b` of the disc as a drive reading `drive` samples early delivers it, when
  // its blocks can be read at all: the lead-in, the lead-out and the data track are silence.
  uint8_t At(int64_t b, int32_t drive) const {
    if (b < int64_t(data) * kSector || b >= int64_t(leadout) * kSector) return 0;
    b -= int64_t(drive) * 4;
    if (b < int64_t(data) * kSector || b >= int64_t(leadout) * kSector) return 0;
    for (int n = audio; n >= 1; --n)
      if (b >= disc.StartLBA(n) * kSector)
        return disc.Track(n)[size_t(b - disc.StartLBA(n) * kSector)];
    return 0;
  }
  // Audio track `n` ripped with correction `correction` from a drive `drive` samples early.
  Bytes Ripped(int n, int32_t correction, int32_t drive) const {
    Bytes out(disc.Track(n).size());
    int64_t from = disc.StartLBA(n) * kSector + int64_t(correction) * 4;
    for (size_t i = 0; i < out.size(); ++i) out[i] = At(from + int64_t(i), drive);
    return out;
  }
  // The control's number of audio track `n`.
  int32_t Number(int n) const { return n + (data ? 1 : 0); }

  int audio;  // tracks
  TestDisc disc;
  int32_t data;  // sectors of the data track in front
  int32_t leadout;
};

uint32_t Crc(const Bytes& b) {
  return mdlCrc32::UpdateBy(mdlCrc32::Way::Table, 0, b.data(), b.size());
}

}  // namespace

// +N delivers the samples from N after the track's start (the next track's or silence at
// the end), -N from N before; a drive that reads N early, corrected by N, gives the image.
TEST(SecureRip, ReadOffsetCorrectionDeliversTheShiftedTrack) {
  Disc plain({TestDisc::Pattern(41, 1), TestDisc::Pattern(37, 2), TestDisc::Pattern(45, 3)});
  Disc mixed({TestDisc::Pattern(39, 4), TestDisc::Pattern(40, 5)}, 20 * 2048);
  struct Row {
    int32_t drive, correction;
  };
  const Row rows[] = {{0, -1000}, {0, -6},    {0, 0},         {0, 6}, {0, 667},  {6, 6},
                      {-6, -6},   {667, 667}, {-1000, -1000}, {6, 0}, {0, -588}, {0, 588 * 5}};
  testutil::TempDir dir;
  for (const Disc* d : {&plain, &mixed}) {
    Harness h(d->disc);
    auto faults = platform::DriveFaults::Of(d->disc.Letter());
    for (const Row& row : rows) {
      faults->DriveOffset(row.drive);
      h.Control().ReadOffset(row.correction);
      for (int n = 1; n <= d->audio; ++n) {
        SCOPED_TRACE("drive " + std::to_string(row.drive) + ", correction " +
                     std::to_string(row.correction) + ", track " + std::to_string(n) +
                     (d->data ? " after a data track" : ""));
        ASSERT_EQ(h.Rip(d->Number(n), CONVERT_TO_WAV, dir.File("t.wav")), "Done");
        Bytes expected = d->Ripped(n, row.correction, row.drive);
        Bytes got = testutil::WavDataChunk(dir.File("t.wav"));
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        TrackChecksums sums = h.Control().LastRipChecksums();
        EXPECT_TRUE(sums.Valid && sums.WholeTrack);
        EXPECT_EQ(sums.CRC32, Crc(expected));
      }
    }
  }
}

// Every rip's checksums are those the second implementation computes from the file's PCM,
// with the disc's first and last audio tracks skipping their ends.
TEST(SecureRip, ChecksumsOfEveryTrackAreTheSecondImplementations) {
  Bytes music = testutil::MusicPcm(12.5);
  std::vector<Bytes> tracks = {Bytes(music.begin(), music.begin() + 470 * kSector),
                               Bytes(music.begin() + 470 * kSector, music.begin() + 700 * kSector),
                               Bytes(music.begin() + 700 * kSector, music.end())};
  for (size_t data : {size_t(0), size_t(40 * 2048)}) {
    Disc d(tracks, data);
    Harness h(d.disc);
    testutil::TempDir dir;
    for (int n = 1; n <= d.audio; ++n) {
      SCOPED_TRACE(n);
      ASSERT_EQ(h.Rip(d.Number(n), CONVERT_TO_WAV, dir.File("t.wav")), "Done");
      Bytes pcm = testutil::WavDataChunk(dir.File("t.wav"));
      // After a data track, the first audio track is not the disc's first.
      auto theirs = testutil::OracleChecksums(pcm, n == 1 && !data, n == d.audio);
      TrackChecksums ours = h.Control().LastRipChecksums();
      EXPECT_TRUE(ours.Valid && ours.WholeTrack);
      EXPECT_EQ(ours.Track, d.Number(n));
      EXPECT_EQ(ours.Samples, int64_t(pcm.size() / 4));
      EXPECT_EQ(ours.CRC32, theirs["crc32"]);
      EXPECT_EQ(ours.CRC32NoSilence, theirs["crc32-no-silence"]);
      EXPECT_EQ(ours.AccurateRipV1, theirs["v1"]);
      EXPECT_EQ(ours.AccurateRipV2, theirs["v2"]);
      EXPECT_EQ(ours.AccurateRipFrame450, theirs["frame450"]);
    }
    // The disc's identity, as the second implementation has it.
    std::vector<int32_t> starts;
    if (data) starts.push_back(0);
    for (int n = 1; n <= d.audio; ++n) starts.push_back(d.disc.StartLBA(n));
    testutil::OracleDisc theirs = testutil::OracleDiscId(d.leadout, starts);
    AccurateRipDiscID ours = h.Control().AccurateRipDisc();
    EXPECT_EQ(ours.TrackCount, int32_t(starts.size()));
    EXPECT_EQ(ours.Id1, theirs.id1);
    EXPECT_EQ(ours.Id2, theirs.id2);
    EXPECT_EQ(ours.FreedbId, theirs.freedb);
    EXPECT_EQ(ours.Path, theirs.path);
  }
}

// A range is no whole track: its CRCs cover what the file holds, and it has no AccurateRip
// values. A rip that does not end with Done leaves no checksums, not even when the handler
// of its last Progress is what fails it.
TEST(SecureRip, OnlyWholeTracksDoneHaveAccurateRipChecksums) {
  Disc d({TestDisc::Pattern(75 * 4, 7)});
  Harness h(d.disc);
  testutil::TempDir dir;
  h.Control().ConvertStartFromSec(1);
  h.Control().ConvertLengthSec(2);
  ASSERT_EQ(h.Rip(1, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
  Bytes pcm = testutil::WavDataChunk(dir.File("t.wav"));
  TrackChecksums sums = h.Control().LastRipChecksums();
  EXPECT_TRUE(sums.Valid);
  EXPECT_FALSE(sums.WholeTrack);
  EXPECT_EQ(sums.Samples, 2 * 44100);
  EXPECT_EQ(sums.CRC32, Crc(pcm));
  EXPECT_EQ(sums.AccurateRipV1, 0u);
  EXPECT_EQ(sums.AccurateRipV2, 0u);

  h.Control().ConvertStartFromSec(0);
  h.Control().ConvertLengthSec(0);
  h.Control().TestAndCopy(true);
  auto faults = platform::DriveFaults::Of(d.disc.Letter());
  struct Row {
    const char* name;
    int32_t badSector;   // -1: none
    bool throwAtTheEnd;  // the host's handler of the last Progress (100) throws
    std::string event;
  };
  for (const Row& r : {Row{"unreadable sector", 100, false, "Error 6 "},
                       Row{"last Progress handler throws", -1, true, "Error 4242 "}}) {
    SCOPED_TRACE(r.name);
    faults->Clear();
    if (r.badSector >= 0) faults->FailSector(r.badSector);
    h.onProgress = [&](int32_t percent) {
      if (r.throwAtTheEnd && percent == 100) throw Error(4242, "the host's handler failed");
    };
    EXPECT_EQ(h.Rip(1, CONVERT_TO_WAV, dir.File("t.wav")).rfind(r.event, 0), 0u);
    EXPECT_FALSE(h.Control().LastRipChecksums().Valid);
    EXPECT_FALSE(h.Control().LastRipTestAndCopy().Tested);
  }
  faults->Clear();
}

// Test and copy on sectors that read wrong: once (the test read), twice (test and copy
// differently), every time; and on a clean disc. The file holds what two reads agreed on.
TEST(SecureRip, TestAndCopyRereadsWhereTheReadsDiffer) {
  Disc d({TestDisc::Pattern(30, 8), TestDisc::Pattern(61, 9)});
  const int32_t bad = d.disc.StartLBA(2) + 10;
  struct Row {
    const char* name;
    int altered;  // reads of the sector that come back altered
    int32_t retries;
    bool match;
    int32_t differed, rereads, unresolved;
  };
  const Row rows[] = {
      {"clean", 0, 16, true, 0, 0, 0},
      {"test read altered", 1, 16, false, 1, 1, 0},
      // Test and copy disagree, the first re-read agrees with neither, the second with it.
      {"test and copy altered", 2, 16, false, 1, 2, 0},
      {"every read altered", platform::DriveFaults::kAlways, 3, false, 1, 3, 1},
  };
  Harness h(d.disc);
  auto faults = platform::DriveFaults::Of(d.disc.Letter());
  testutil::TempDir dir;
  h.Control().TestAndCopy(true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    faults->Clear();
    if (row.altered) faults->AlterSector(bad, row.altered);
    h.Control().TestAndCopyRetries(row.retries);
    h.progress.clear();
    ASSERT_EQ(h.Rip(2, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
    Bytes got = testutil::WavDataChunk(dir.File("t.wav"));
    const Bytes& track = d.disc.Track(2);
    ASSERT_EQ(got.size(), track.size());
    size_t badAt = size_t(bad - d.disc.StartLBA(2)) * kSector;
    // Outside the bad sector the copy is the disc; inside, only if two reads agreed.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(badAt), track.begin()));
    EXPECT_TRUE(std::equal(got.begin() + long(badAt + kSector), got.end(),
                           track.begin() + long(badAt + kSector)));
    EXPECT_EQ(std::equal(got.begin() + long(badAt), got.begin() + long(badAt + kSector),
                         track.begin() + long(badAt)),
              row.unresolved == 0);

    TestAndCopyResult t = h.Control().LastRipTestAndCopy();
    EXPECT_TRUE(t.Tested);
    EXPECT_EQ(t.Match, row.match);
    EXPECT_EQ(t.CopyCRC32, Crc(got));
    EXPECT_EQ(t.CopyCRC32, h.Control().LastRipChecksums().CRC32);
    EXPECT_EQ(t.TestCRC32 == Crc(track), row.altered == 0);
    EXPECT_EQ(t.SectorsDiffered, row.differed);
    EXPECT_EQ(t.SectorRereads, row.rereads);
    EXPECT_EQ(t.SectorsUnresolved, row.unresolved);
    EXPECT_EQ(t.UnresolvedSectors,
              row.unresolved ? std::vector<int32_t>{bad} : std::vector<int32_t>{});
    // Half the way for each read, rising, to 100.
    ASSERT_FALSE(h.progress.empty());
    EXPECT_TRUE(std::is_sorted(h.progress.begin(), h.progress.end()));
    EXPECT_EQ(h.progress.back(), 100);
    auto within = [&](int32_t low, int32_t high) {
      return std::any_of(h.progress.begin(), h.progress.end(),
                         [&](int32_t p) { return p >= low && p <= high; });
    };
    EXPECT_TRUE(within(1, 25) && within(40, 50) && within(51, 99))
        << ::testing::PrintToString(h.progress);
  }
  // Without test and copy there is no outcome, and a differing read goes unnoticed.
  h.Control().TestAndCopy(false);
  faults->Clear();
  faults->AlterSector(bad, 1);
  ASSERT_EQ(h.Rip(2, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
  EXPECT_FALSE(h.Control().LastRipTestAndCopy().Tested);
  EXPECT_NE(Crc(testutil::WavDataChunk(dir.File("t.wav"))), Crc(d.disc.Track(2)));
}

// Both reads of test and copy take the offset correction and the range; a failure or a
// Cancel in the test read ends the rip as in a plain one.
TEST(SecureRip, TestAndCopyReadsWhatAPlainRipReads) {
  Disc d({TestDisc::Pattern(75 * 3 + 11, 10), TestDisc::Pattern(75 * 3, 11)});
  Harness h(d.disc);
  auto faults = platform::DriveFaults::Of(d.disc.Letter());
  testutil::TempDir dir;
  h.Control().TestAndCopy(true);
  faults->DriveOffset(30);
  h.Control().ReadOffset(30);
  ASSERT_EQ(h.Rip(1, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
  EXPECT_TRUE(testutil::WavDataChunk(dir.File("t.wav")) == d.disc.Track(1));
  EXPECT_TRUE(h.Control().LastRipTestAndCopy().Match);

  h.Control().ConvertStartFromSec(1);
  h.Control().ConvertLengthSec(1);
  ASSERT_EQ(h.Rip(2, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
  Bytes range(d.disc.Track(2).begin() + 75 * kSector, d.disc.Track(2).begin() + 150 * kSector);
  EXPECT_TRUE(testutil::WavDataChunk(dir.File("t.wav")) == range);
  TestAndCopyResult t = h.Control().LastRipTestAndCopy();
  EXPECT_TRUE(t.Match);
  EXPECT_EQ(t.TestCRC32, Crc(range));
  h.Control().ConvertStartFromSec(0);
  h.Control().ConvertLengthSec(0);

  faults->FailSector(d.disc.StartLBA(2) + 20);
  EXPECT_EQ(
      h.Rip(2, CONVERT_TO_WAV, dir.File("t.wav")),
      "Error 6 Read error at sector " + std::to_string(d.disc.StartLBA(2) + 20) +
          " (Track 2): the disc cannot be read there (unrecovered read error)");
  EXPECT_FALSE(h.Control().LastRipTestAndCopy().Tested);
  faults->Clear();

  h.onProgress = [&](int32_t) { h.Control().Cancel(); };
  EXPECT_EQ(h.Rip(2, CONVERT_TO_WAV, dir.File("t.wav")), "Aborted");
  EXPECT_LT(h.progress.back(), 50);  // still in the test
  EXPECT_TRUE(testutil::WavDataChunk(dir.File("t.wav")).empty());
  h.onProgress = nullptr;
  // The next rip reads plainly again when asked to.
  h.Control().TestAndCopy(false);
  faults->AlterSector(d.disc.StartLBA(2) + 5, 1);
  ASSERT_EQ(h.Rip(2, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
  EXPECT_FALSE(h.Control().LastRipTestAndCopy().Tested);
}

// A whole disc ripped with test and copy from a drive that reads 48 samples early, corrected,
// against a database file of the disc served by another HTTP server on loopback: every track
// is accurately ripped with the confidence the file gives, and its checksums are those the
// second implementation computes from the same PCM.
TEST(SecureRip, ADiscRippedSecurelyIsAccurateAgainstItsDatabase) {
  Bytes music = testutil::MusicPcm(10.0, 45.0);
  std::vector<Bytes> tracks = {Bytes(music.begin(), music.begin() + 301 * kSector),
                               Bytes(music.begin() + 301 * kSector, music.begin() + 460 * kSector),
                               TestDisc::Pattern(175, 12)};
  Disc d(tracks);
  std::vector<int32_t> starts;
  for (int n = 1; n <= d.audio; ++n) starts.push_back(d.disc.StartLBA(n));
  testutil::OracleDisc id = testutil::OracleDiscId(d.leadout, starts);
  // Another pressing first, then this one by version 1 and by version 2.
  std::vector<testutil::OracleEntry> other, v1, v2;
  for (int n = 1; n <= d.audio; ++n) {
    auto sums = testutil::OracleChecksums(d.disc.Track(n), n == 1, n == d.audio);
    other.push_back({2, sums["v1"] ^ 0x80000000u, 0});
    v1.push_back({20 + n, sums["v1"], sums["frame450"]});
    v2.push_back({3, sums["v2"], sums["frame450"]});
  }
  testutil::TempDir dir;
  std::filesystem::path file = dir.Path() + "/db" + id.path;
  std::filesystem::create_directories(file.parent_path());
  testutil::WriteFile(file.string(), testutil::OracleDatabase(d.audio, id, {other, v1, v2}));
  testutil::HttpFolderServer server(dir.Path());
  ASSERT_NE(server.Port(), 0);

  Harness h(d.disc);
  platform::DriveFaults::Of(d.disc.Letter())->DriveOffset(48);
  h.Control().ReadOffset(48);
  h.Control().TestAndCopy(true);

  struct Lookup : cAccurateRipEvents {
    std::string end;
    void LookupDone() override { end = "Done"; }
    void LookupError(int32_t, const std::string& text) override { end = text; }
  } events;
  cAccurateRip database(&events);
  database.BaseURL(server.Url() + "/db");
  database.Lookup(h.Control().AccurateRipDisc());
  GMainContext* context = g_main_context_get_thread_default();
  GSource* guard = g_timeout_source_new(20000);
  g_source_set_callback(
      guard,
      [](gpointer end) {
        *static_cast<std::string*>(end) = "the lookup never ended";
        return gboolean(G_SOURCE_REMOVE);
      },
      &events.end, nullptr);
  g_source_attach(guard, context);
  while (events.end.empty()) g_main_context_iteration(context, TRUE);
  g_source_destroy(guard);
  g_source_unref(guard);
  ASSERT_EQ(events.end, "Done");
  ASSERT_EQ(database.Pressings().size(), 3u);

  for (int n = 1; n <= d.audio; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(h.Rip(n, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
    TestAndCopyResult t = h.Control().LastRipTestAndCopy();
    EXPECT_TRUE(t.Tested && t.Match);
    EXPECT_EQ(t.SectorsUnresolved, 0);
    TrackChecksums sums = h.Control().LastRipChecksums();
    auto theirs =
        testutil::OracleChecksums(testutil::WavDataChunk(dir.File("t.wav")), n == 1, n == d.audio);
    EXPECT_EQ(sums.CRC32, theirs["crc32"]);
    EXPECT_EQ(sums.AccurateRipV1, theirs["v1"]);
    EXPECT_EQ(sums.AccurateRipV2, theirs["v2"]);
    AccurateRipVerdict v = database.Verify(sums);
    EXPECT_EQ(v.Result, ACCURATERIP_ACCURATE);
    EXPECT_EQ(v.ConfidenceV1, 20 + n);
    EXPECT_EQ(v.ConfidenceV2, 3);
    EXPECT_EQ(v.Confidence, 20 + n);
    EXPECT_EQ(v.TotalConfidence, 2 + 20 + n + 3);
    EXPECT_EQ(v.Pressing, 1);
  }
  // Uncorrected, the drive's offset shows: no track is accurate any more.
  h.Control().ReadOffset(0);
  for (int n = 1; n <= d.audio; ++n) {
    ASSERT_EQ(h.Rip(n, CONVERT_TO_WAV, dir.File("t.wav")), "Done");
    EXPECT_EQ(database.Verify(h.Control().LastRipChecksums()).Result, ACCURATERIP_MISMATCH) << n;
  }
}

}  // namespace corvane
