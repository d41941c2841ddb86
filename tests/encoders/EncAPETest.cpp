/*
 * Runs the Monkey's Audio encoder through Init, Encode and DeInit and judges the files it leaves
 * by reading them back. Audio is decoded again and compared byte for byte with the PCM fed in; the
 * tag is checked both as raw bytes and through mutagen. Other tests cover refused arguments, size
 * reporting, and failures while the file is opened, finished or tagged. Init must succeed before
 * blocks are fed, and DeInit comes last, since it finishes the audio and adds the tag.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "corvane/Error.h"
#include "encoders/EncAPE.h"
#include "fixtures/ApeUtil.h"
#include "fixtures/EncoderFeeding.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Reads a little-endian number. The top byte is widened first, because shifted left by 24 as an
// int it could run into the sign bit.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
}

// One run over `pcm`, fed as the rip job feeds, in blocks of 8,192 bytes.
void Rip(EncAPE& enc, const std::string& path, const std::vector<uint8_t>& pcm) {
  // A failed ASSERT here ends only this helper, so the calling test carries on to its own checks.
  const testutil::EncoderRun run = testutil::RunEncoder(enc, path, pcm);
  ASSERT_EQ(run.init, 0);
  ASSERT_EQ(run.block, 8192);
  ASSERT_EQ(run.encode, 0);
  ASSERT_EQ(run.deinit, 0);
}

std::vector<uint8_t> DecodeOk(const std::string& path) {
  std::string errors;
  std::vector<uint8_t> pcm = testutil::StrictDecode(path, "s16le", &errors);
  EXPECT_EQ(errors, "") << path;
  return pcm;
}

// The tag as mutagen reads it: one "key=value" line per item, values with \0 shown as |.
std::string MutagenTag(const std::string& path) {
  testutil::RunResult r = testutil::Run(
      testutil::Python() +
      " -c 'import sys; from mutagen.monkeysaudio import MonkeysAudio\n"
      "f = MonkeysAudio(sys.argv[1])\n"
      "print(f.info.channels, f.info.sample_rate, f.info.bits_per_sample)\n"
      "for k, v in f.tags.items(): print(k + \"=\" + str(v).replace(chr(0), \"|\"))' " +
      testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output;
}

const std::vector<uint8_t>& Music() {
  static const std::vector<uint8_t> pcm = testutil::MusicPcm(1.0, 60.0);
  return pcm;
}

TEST(EncAPE, NamesItsFormat) {
  EncAPE enc;
  EXPECT_EQ(enc.Extension(), "ape");
  EXPECT_EQ(enc.CompressionLevel(), 0);
  EXPECT_EQ(enc.BytesProcessed(), 0);
}

TEST(EncAPE, InvalidInitArgumentsFailWithoutAFile) {
  struct Row {
    const char* name;
    int32_t rate;
    int16_t channels, bits;
  };
  // One argument is wrong in each row, so a refusal can be laid to that argument alone.
  const Row kRows[] = {{"", 44100, 2, 16},      {"a.ape", 0, 2, 16},      {"a.ape", -1, 2, 16},
                       {"a.ape", 44100, 0, 16}, {"a.ape", 44100, -2, 16}, {"a.ape", 44100, 2, 0}};
  testutil::TempDir dir;
  for (const Row& r : kRows) {
    EncAPE enc;
    // A marker value: it must still be there afterwards, since a refused Init leaves the caller's
    // variable alone.
    int32_t bufferSize = -7;
    // An empty name is passed as it is; joined to the folder it would no longer be empty.
    std::string path = *r.name ? dir.File(r.name) : "";
    EXPECT_EQ(enc.Init(path, r.rate, r.channels, r.bits, bufferSize), 4) << r.rate;
    EXPECT_EQ(bufferSize, -7);
    EXPECT_TRUE(fs::is_empty(dir.Path())) << r.rate << " " << r.channels << " " << r.bits;
  }
}

TEST(EncAPE, RealMusicDecodesExactlyAtEveryLevel) {
  // The level goes to the library unchanged; left at 0 (never set) the file is normal.
  const std::pair<int32_t, int32_t> kLevels[] = {{0, 2000},    {1000, 1000}, {2000, 2000},
                                                 {3000, 3000}, {4000, 4000}, {5000, 5000}};
  testutil::TempDir dir;
  for (auto [set, written] : kLevels) {
    EncAPE enc;
    enc.CompressionLevel(set);
    std::string path = dir.File(std::to_string(set) + ".ape");
    Rip(enc, path, Music());
    // The property keeps the value as set: after a run at 0 it still reads 0, though the file says
    // 2000.
    EXPECT_EQ(enc.CompressionLevel(), set);
    EXPECT_TRUE(DecodeOk(path) == Music()) << "level " << set;
    EXPECT_EQ(testutil::ProbeApe(path).level, written) << "level " << set;
  }
}

TEST(EncAPE, BlocksUpTo8192BytesAreTaken) {
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  std::vector<uint8_t> pcm = testutil::HumPcm(2049, 2);  // 8196 bytes
  EncAPE enc;
  int32_t bufferSize = 0;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
  // 8192 is the largest block taken: one byte more is refused with 3. The buffer holds 8196, so
  // even the refused length stays inside it.
  EXPECT_EQ(enc.Encode(pcm.data(), 8193), 3);
  EXPECT_EQ(enc.Encode(pcm.data(), 8192), 0);
  EXPECT_EQ(enc.Encode(pcm.data() + 8192, 4), 0);
  ASSERT_EQ(enc.DeInit(), 0);
  EXPECT_TRUE(DecodeOk(path) == pcm);  // the refused block added nothing
}

TEST(EncAPE, BytesProcessedIsTheFileSizeOnDisk) {
  testutil::TempDir dir;
  std::string path = dir.File("t.ape");
  std::vector<uint8_t> pcm = testutil::HumPcm(3 * 73728, 2);
  EncAPE enc;
  int32_t bufferSize = 0;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
  EXPECT_EQ(enc.BytesProcessed(), 0);
  double last = 0;
  int steps = 0;
  ASSERT_EQ(testutil::FeedBlocks(enc, pcm, 8192,
                                 [&] {
                                   EXPECT_EQ(enc.BytesProcessed(), double(fs::file_size(path)));
                                   // Counts growth only; a block that is merely held back for the
                                   // next frame leaves the size as it was.
                                   steps += enc.BytesProcessed() > last;
                                   last = enc.BytesProcessed();
                                 }),
            0);
  EXPECT_EQ(steps, 4);  // the head, then each frame as it is written
  ASSERT_EQ(enc.DeInit(), 0);
}

TEST(EncAPE, EmptyTagIsSevenItemsIn145Bytes) {
  testutil::TempDir dir;
  std::vector<uint8_t> pcm = testutil::HumPcm(5000, 2);
  EncAPE enc;
  Rip(enc, dir.File("tagged.ape"), pcm);
  ASSERT_EQ(testutil::EncodeApe(dir.File("plain.ape"), pcm, {}, 0), 0);

  std::vector<uint8_t> f = testutil::ReadFile(dir.File("tagged.ape"));
  std::vector<uint8_t> plain = testutil::ReadFile(dir.File("plain.ape"));
  // Seven items, each with 8 bytes of numbers, the key, its zero and one value byte: 7 * 10 + 43
  // letters of keys = 113, and the footer's 32 make 145.
  ASSERT_EQ(f.size(), plain.size() + 145);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), f.begin()));  // audio left as finished

  // The footer closes the file: an 8-byte mark, then version, size, item count and flags as 4-byte
  // numbers, and 8 reserved bytes.
  const size_t footer = f.size() - 32;
  EXPECT_EQ(std::string(f.begin() + footer, f.begin() + footer + 8), "APETAGEX");
  EXPECT_EQ(U32(f, footer + 8), 1000u);
  EXPECT_EQ(U32(f, footer + 12), 145u);
  EXPECT_EQ(U32(f, footer + 16), 7u);
  EXPECT_EQ(U32(f, footer + 20), 0u);
  EXPECT_EQ(U32(f, footer + 24) | U32(f, footer + 28), 0u);

  // The size field covers items and footer, so counting it back from the end of the file lands on
  // the first item.
  size_t at = f.size() - U32(f, footer + 12);
  for (const char* key : {"Artist", "Album", "Title", "Year", "Genre", "TrackNumber", "Comment"}) {
    // An empty text still has a value, a single zero byte; that is why mutagen shows it as |
    // below.
    EXPECT_EQ(U32(f, at), 1u) << key;
    EXPECT_EQ(U32(f, at + 4), 0u) << key;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[at + 8])), key);
    at += 8 + std::strlen(key) + 1;
    EXPECT_EQ(f[at], 0) << key;
    at += 1;
  }
  EXPECT_EQ(at, footer);
  EXPECT_EQ(MutagenTag(dir.File("tagged.ape")),
            "2 44100 16\nArtist=|\nAlbum=|\nTitle=|\nYear=|\nGenre=|\nTrackNumber=|\nComment=|\n");
}

TEST(EncAPE, TagCarriesSevenTextsAsUtf8) {
  testutil::TempDir dir;
  // The file name itself holds letters outside ASCII, so path handling is tried along with the
  // tag.
  std::string path = dir.File("Mötley – 東京.ape");
  EncAPE enc;
  enc.Artist("Motörhead");
  enc.Album("Ace of Spades — Deluxe");
  enc.Title("東京の夜");
  enc.SongYear("1980");
  enc.Genre("Rock");
  enc.TrackNr("7");
  enc.Comment("ripped; \"quoted\" & 'single'");
  // These two have no place among the seven items; the exact comparison below would show them if
  // they were written.
  enc.EncodedBy("not written");
  enc.Composer("not written");
  Rip(enc, path, testutil::HumPcm(3000, 2));
  EXPECT_EQ(MutagenTag(path),
            "2 44100 16\nArtist=Motörhead|\nAlbum=Ace of Spades — Deluxe|\nTitle=東京の夜|\n"
            "Year=1980|\nGenre=Rock|\nTrackNumber=7|\nComment=ripped; \"quoted\" & 'single'|\n");
  EXPECT_EQ(testutil::Probe(path, "format_tags=artist"), "Motörhead");
  EXPECT_EQ(DecodeOk(path).size(), 12000u);
}

TEST(EncAPE, AFailedInitLeavesNothingBehindAndBlocksNoLaterRun) {
  testutil::TempDir dir;
  EncAPE enc;
  int32_t bufferSize = 0;
  const std::string missing = dir.File("gone/t.ape");
  EXPECT_EQ(enc.Init(missing, 44100, 2, 16, bufferSize), 4);
  EXPECT_EQ(enc.Init(dir.File("t.ape"), 44100, 3, 16, bufferSize), 4);  // no 3-channel files
  EXPECT_EQ(enc.DeInit(), 0);
  EXPECT_EQ(enc.DeInit(), 0);
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  // This time no DeInit follows: the next Init must work straight after a failed one.
  EXPECT_EQ(enc.Init(missing, 44100, 2, 16, bufferSize), 4);
  std::vector<uint8_t> pcm = testutil::HumPcm(3000, 2);
  Rip(enc, dir.File("good.ape"), pcm);
  EXPECT_TRUE(DecodeOk(dir.File("good.ape")) == pcm);
  EXPECT_FALSE(fs::exists(dir.File("gone")));
}

TEST(EncAPE, AFileTheLibraryCouldNotFinishIsAFailure) {
  // Less than one frame: the whole of the audio is written at the end. With room for the
  // tag but not for that frame, the file ends without its audio.
  const std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 160000);
  struct Row {
    const char* name;
    uint64_t room;  // bytes past the head
    int32_t deinit;
  };
  const Row kRows[] = {{"no room for the frame", 1000, 4}, {"room enough", 1 << 20, 0}};
  testutil::TempDir dir;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.File("t.ape");
    EncAPE enc;
    int32_t bufferSize = 0;
    ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
    const uint64_t head = fs::file_size(path);
    int32_t deinit = -1;
    {
      // Holds for the feeding and for DeInit; the end of this block lifts it before the file is
      // read back.
      testutil::FileSizeLimit limit(head + r.room);
      // 160,000 bytes do not fill a frame, so feeding succeeds even with 1000 bytes of room, and
      // the failure appears only in DeInit.
      ASSERT_EQ(testutil::FeedBlocks(enc, pcm, 8192), 0);
      deinit = enc.DeInit();
    }
    EXPECT_EQ(deinit, r.deinit);
    // The tag is there all the same, after what the library left.
    std::vector<uint8_t> f = testutil::ReadFile(path);
    ASSERT_GE(f.size(), 32u);
    EXPECT_EQ(std::string(f.end() - 32, f.end() - 24), "APETAGEX");
    if (r.deinit == 0) {
      EXPECT_TRUE(DecodeOk(path) == pcm);
    }
  }
}

TEST(EncAPE, ATagThatCannotBeWrittenIsAnError) {
  testutil::TempDir dir;
  fs::create_directory(dir.File("sub"));
  const std::string path = dir.File("sub/t.ape");
  EncAPE enc;
  int32_t bufferSize = 0;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
  std::vector<uint8_t> pcm = testutil::HumPcm(2000, 2);
  ASSERT_EQ(enc.Encode(pcm.data(), int32_t(pcm.size())), 0);
  // Takes the file's name away while the encoder holds it open, so the trouble comes only when
  // DeInit tags the file by its path.
  fs::remove_all(dir.File("sub"));
  const corvane::Error e = testutil::Raised([&] { enc.DeInit(); });
  EXPECT_EQ(e.Number(), EncAPE::kTagFileError);
  EXPECT_NE(e.Text().find(path), std::string::npos) << e.Text();
  EXPECT_EQ(enc.DeInit(), 0);  // the compressor was closed all the same
}

}  // namespace

}  // namespace corvane
