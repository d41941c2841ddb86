/*
 * Writes ID3v1 blocks and ID3v2 tags onto files of made-up audio and checks the bytes in and
 * around them. A typical test fills one temporary path through Make, calls a writer and reads the
 * file back, raw or through testutil::ReadId3. The layout expected is tag, audio, block: the tag
 * is padded with zeros so that a later one can reuse its room, and the block is the last 128
 * bytes. Whether a write succeeds or fails, the audio must come back byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <numeric>

#include "encoders/mdlID3Tags.h"

using namespace std::string_literals;

#include "fixtures/FileSizeLimit.h"
#include "fixtures/Id3Reader.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

using Bytes = std::vector<uint8_t>;

// Stand-in audio: every byte differs from its neighbours, so a moved or cut byte shows.
Bytes Audio(size_t n) {
  Bytes b(n);
  // i * 7 alone repeats after 256 bytes, so audio moved by 256 would look unmoved. The slow second
  // term breaks that: byte 0 is 0, byte 256 is 1.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
  return b;
}

// The range is not checked: from + n must lie within b, which is why the tests assert the file's
// size before they slice it.
Bytes Slice(const Bytes& b, size_t from, size_t n) {
  return Bytes(b.begin() + long(from), b.begin() + long(from + n));
}

// Reads the four-byte size of an ID3v2 header, seven bits to a byte, highest first: 0, 0, 16, 0 is
// 16 * 128 = 2048. The ten bytes of the header itself are not in that number.
uint32_t SyncSafe(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 21 | uint32_t(b[at + 1]) << 14 | uint32_t(b[at + 2]) << 7 | b[at + 3];
}

struct Id3File : ::testing::Test {
  std::string Make(const Bytes& content) {
    testutil::WriteFile(path, content);
    return path;
  }
  Bytes Read() { return testutil::ReadFile(path); }
  // Must stay above path, whose initial value is made from it: members are initialised in the
  // order they are declared.
  testutil::TempDir dir;
  std::string path = dir.File("track.mp3");
};

}  // namespace

TEST(Genres, TableNamesAndNumbers) {
  struct Row {
    const char* text;
    int32_t index;
  };
  // Case and surrounding spaces do not matter, but a tab does. 255 is the answer for an empty or
  // unknown name, the table itself ending at 147.
  for (const Row& r : {Row{"Blues", 0}, Row{" rock ", 17}, Row{"HIP-HOP", 7}, Row{"Polka", 75},
                       Row{"Rock & Roll", 78}, Row{"SynthPop", 147}, Row{"", 255},
                       Row{"Rockabilly", 255}, Row{"Rock\t", 255}})
    EXPECT_EQ(GenreIndex(r.text), r.index) << r.text;
  EXPECT_EQ(GenreName(0), "Blues");
  EXPECT_EQ(GenreName(17), "Rock");
  EXPECT_EQ(GenreName(147), "SynthPop");
  EXPECT_EQ(GenreName(148), "");
  EXPECT_EQ(GenreName(-1), "");
  // Going there and back for every number also proves that no name is in the table twice.
  for (int32_t i = 0; i < 148; ++i) EXPECT_EQ(GenreIndex(GenreName(i)), i);
}

TEST_F(Id3File, V1BlockFieldsTrackNumbersAndReplacement) {
  Bytes audio = Audio(1000);
  Make(audio);
  ID3Fields f;
  f.title = std::string(40, 'T');
  f.artist = "Artist";
  f.album = "Album";
  f.year = "1999";
  f.comment = "a\r\nb";
  f.genre = "Hip-Hop";
  struct Row {
    const char* track;
    uint8_t byte;
  };
  // Every write replaces the block before it.
  for (const Row& r : {Row{"7", 7}, Row{" 12 ", 12}, Row{"7/12", 7}, Row{"255", 255}, Row{"0", 0},
                       Row{"256", 0}, Row{"1000", 0}, Row{"A", 0}, Row{"", 0}}) {
    // Only a number from 0 to 255 fits the block's single byte, and only the part before a slash
    // is used: "7/12" gives 7, while "256" and "A" give 0.
    f.track = r.track;
    ASSERT_TRUE(WriteID3v1(path, f));
    Bytes b = Read();
    // Still 1000 + 128 after every round; a block appended instead of replaced would make the
    // second file 1256 bytes.
    ASSERT_EQ(b.size(), 1128u) << r.track;
    EXPECT_EQ(b[1000 + 126], r.byte) << r.track;
  }
  Bytes b = Read();
  EXPECT_EQ(Slice(b, 0, 1000), audio);
  Bytes block = Slice(b, 1000, 128);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 3), "TAG");
  EXPECT_EQ(std::string(block.begin() + 3, block.begin() + 33), std::string(30, 'T'));
  // The line break of two characters becomes one space, since the field holds a single line.
  EXPECT_EQ(std::string(block.begin() + 97, block.begin() + 101), std::string("a b\0", 4));
  // In ID3v1.1 a zero here marks the next byte as the track number rather than more comment.
  EXPECT_EQ(block[125], 0);
  EXPECT_EQ(block[127], 7);

  auto tags = testutil::ReadId3(path);
  EXPECT_EQ(tags.v1["TIT2"], std::string(30, 'T'));
  EXPECT_EQ(tags.v1["TPE1"], "Artist");
  EXPECT_EQ(tags.v1["TALB"], "Album");
  EXPECT_EQ(tags.v1["COMM"], "a b");
  EXPECT_EQ(tags.v1["TCON"], "7");
}

TEST_F(Id3File, V1OnAShortFileIsAppendedAndEmptyTextsLeaveZeros) {
  Make(Audio(10));
  ID3Fields f;
  f.genre = "no such genre";
  ASSERT_TRUE(WriteID3v1(path, f));
  Bytes b = Read();
  ASSERT_EQ(b.size(), 138u);
  // All zeros but for the "TAG" in front and the genre at the end, where 255 stands for a name not
  // in the table.
  Bytes expected(128, 0);
  std::copy_n("TAG", 3, expected.begin());
  expected[127] = 255;
  EXPECT_EQ(Slice(b, 10, 128), expected);
}

TEST_F(Id3File, V1KeepsLatin1AndMarksTheRest) {
  Make(Audio(300));
  ID3Fields f;
  f.title = "Ærø – 東京";
  f.artist = "Björk";
  ASSERT_TRUE(WriteID3v1(path, f));
  Bytes b = Read();
  // One question mark for each character that Latin-1 lacks, not for each of its UTF-8 bytes: the
  // dash gives one, the two Japanese characters two. The s suffix keeps the final zero in the
  // expected string.
  EXPECT_EQ(std::string(b.begin() + 300 + 3, b.begin() + 300 + 12), "\xC6r\xF8 ? ??\0"s);
  auto tags = testutil::ReadId3(path);
  EXPECT_EQ(tags.v1["TIT2"], "Ærø ? ??");
  EXPECT_EQ(tags.v1["TPE1"], "Björk");
}

TEST_F(Id3File, V2TagSizes) {
  struct Row {
    size_t titleLength;  // the only frame: N = 10 + 10 + (n + 2)
    uint32_t tagSize;
  };
  // Every size is 10 plus a multiple of 2048. The next step comes before the tag is quite full: N
  // = 1000 still gets 2058, N = 1024 already 4106, and N = 3100 goes from 4106 to 6154.
  for (const Row& r : {Row{0, 2058}, Row{40, 2058}, Row{1000 - 22, 2058}, Row{1024 - 22, 4106},
                       Row{3000 - 22, 4106}, Row{3100 - 22, 6154}}) {
    Bytes audio = Audio(5000);
    Make(audio);
    ID3Fields f;
    f.title = std::string(r.titleLength, 'x');
    ASSERT_TRUE(WriteID3v2(path, f));
    Bytes b = Read();
    ASSERT_EQ(b.size(), r.tagSize + 5000u) << r.titleLength;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), std::string("ID3\3\0\0", 6));
    EXPECT_EQ(SyncSafe(b, 6), r.tagSize - 10) << r.titleLength;
    EXPECT_EQ(Slice(b, r.tagSize, 5000), audio);
    size_t used = r.titleLength ? 10 + 10 + r.titleLength + 2 : 10;
    // The bytes are unsigned, so their sum is zero only if each of them is.
    EXPECT_EQ(std::accumulate(b.begin() + long(used), b.begin() + r.tagSize, 0), 0) << "padding";
    if (r.titleLength == 40) {
      EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 14), "TIT2");
      // The frame's size is 40 characters plus 2 and leaves out the frame's own ten-byte header;
      // the two flag bytes are zero.
      EXPECT_EQ(Slice(b, 14, 6), (Bytes{0, 0, 0, 42, 0, 0}));
    }
  }
}

TEST_F(Id3File, V2FramesReadBackWithTheirEncodings) {
  Make(Audio(4000));
  ID3Fields f;
  f.artist = "Björk";
  f.album = "  Homogenic ";
  f.title = "東京 Nights 🎵";
  f.year = "1997";
  f.genre = " hip-hop";
  f.comment = "Grüße\r\nСлава";
  f.track = "3";
  f.encodedBy = "   ";  // spaces only: no frame
  ASSERT_TRUE(WriteID3v2(path, f));
  ASSERT_TRUE(WriteID3v1(path, f));
  auto tags = testutil::ReadId3(path);
  EXPECT_EQ(tags.v2Version, "2.3.0");
  struct Row {
    const char* id;
    int encoding;
    std::string text;
  };
  // Encoding 0 is Latin-1 and is kept as long as the whole text fits it, as "Björk" does. One
  // character outside it turns the frame to UTF-16, encoding 1. The genre is written as its number
  // and the table's spelling, so " hip-hop" becomes "(7)Hip-Hop".
  for (const Row& r :
       {Row{"TPE1", 0, "Björk"}, Row{"TALB", 0, "  Homogenic "}, Row{"TIT2", 1, "東京 Nights 🎵"},
        Row{"TYER", 0, "1997"}, Row{"TCON", 0, "(7)Hip-Hop"}, Row{"COMM", 1, "Grüße\r\nСлава"},
        Row{"TRCK", 0, "3"}}) {
    ASSERT_TRUE(tags.v2.count(r.id)) << r.id;
    EXPECT_EQ(tags.v2[r.id].encoding, r.encoding) << r.id;
    EXPECT_EQ(tags.v2[r.id].text, r.text) << r.id;
  }
  // Seven frames for eight fields set: the encodedBy of spaces has left none.
  EXPECT_EQ(tags.v2.size(), 7u);
  EXPECT_EQ(tags.v1["TIT2"], "?? Nights ?");
  EXPECT_EQ(tags.v1["COMM"], "Grüße ?????");
  EXPECT_EQ(tags.v1["TCON"], "7");
  // The audio is where the tag's size says, the ID3v1 block behind it.
  Bytes b = Read();
  size_t t = SyncSafe(b, 6) + 10;
  EXPECT_EQ(Slice(b, t, 4000), Audio(4000));
  EXPECT_EQ(b.size(), t + 4000 + 128);
}

TEST_F(Id3File, TheYearGoesToTyerAndAFullDateAlsoToTdat) {
  struct Row {
    const char* year;
    const char* tyer;
    const char* tdat;  // "" for no frame
    const char* date;  // what mutagen makes of the two
  };
  // TDAT holds day before month, so 2003-05-01 gives "0105". A date without a day, or with month
  // 13 or day 00, gives no TDAT, but its year is still written.
  for (const Row& r :
       {Row{"2003-05-01", "2003", "0105", "2003-05-01"},
        Row{"1999-12-31T20:15", "1999", "3112", "1999-12-31"}, Row{"2003", "2003", "", "2003"},
        Row{"2003-05", "2003", "", "2003"}, Row{"2003-13-01", "2003", "", "2003"},
        Row{"2003-05-00", "2003", "", "2003"}}) {
    SCOPED_TRACE(r.year);
    Make(Audio(500));
    ID3Fields f;
    f.year = r.year;
    f.track = "3/12";
    ASSERT_TRUE(WriteID3v1(path, f));
    ASSERT_TRUE(WriteID3v2(path, f));
    auto tags = testutil::ReadId3(path);
    EXPECT_EQ(tags.v2["TYER"].text, r.tyer);
    EXPECT_EQ(tags.v2.count("TDAT") ? tags.v2["TDAT"].text : "", r.tdat);
    EXPECT_EQ(tags.v2["TRCK"].text, "3/12");
    EXPECT_EQ(tags.v1["TDRC"], r.tyer);
    EXPECT_EQ(tags.v1["TRCK"], "3");
    // A second reader joins the two frames into one date, which would show day and month swapped.
    testutil::RunResult read =
        testutil::Run(testutil::Python() +
                      " -c 'import sys, mutagen.id3 as m; print(m.ID3(sys.argv[1])[\"TDRC\"])' " +
                      testutil::Quote(path));
    EXPECT_EQ(read.output, std::string(r.date) + "\n") << read.error;
  }
}

TEST_F(Id3File, TagAndBlockAsBytesAreWhatTheWritersPutInAFile) {
  // A file written front to back carries the same tag in front and the same block behind.
  ID3Fields f;
  f.title = "Ünïcödé title";
  f.year = "2003-05-01";
  f.genre = "Rock";
  Bytes audio = Audio(3000);
  Make(audio);
  ASSERT_TRUE(WriteID3v1(path, f));
  ASSERT_TRUE(WriteID3v2(path, f));
  Bytes file = Read();
  // Made from the fields alone, without a file. The tag includes its padding, so its size is also
  // the offset of the audio.
  Bytes tag = ID3v2Tag(f), block = ID3v1Block(f);
  ASSERT_EQ(file.size(), tag.size() + audio.size() + block.size());
  EXPECT_EQ(Slice(file, 0, tag.size()), tag);
  EXPECT_EQ(Slice(file, tag.size(), audio.size()), audio);
  EXPECT_EQ(Slice(file, tag.size() + audio.size(), 128), block);
}

TEST_F(Id3File, V2ReusesTheRoomOfAnOldTag) {
  Bytes audio = Audio(3000);
  Make(audio);
  ID3Fields big;
  // The 26 are the tag header's 10 bytes, the frame header's 10 and 6 in the comment frame beside
  // its text.
  big.comment = std::string(3100 - 26, 'c');  // N = 3100
  ASSERT_TRUE(WriteID3v2(path, big));
  ASSERT_EQ(Read().size(), 6154u + 3000);
  ID3Fields small;
  small.title = "Short";
  ASSERT_TRUE(WriteID3v2(path, small));
  Bytes b = Read();
  // On its own the short tag would take 2058 bytes. It fills the old 6154 instead, so the audio
  // keeps its place.
  ASSERT_EQ(b.size(), 6154u + 3000);
  EXPECT_EQ(SyncSafe(b, 6), 6144u);
  EXPECT_EQ(Slice(b, 6154, 3000), audio);
  auto tags = testutil::ReadId3(path);
  EXPECT_EQ(tags.v2.size(), 1u);
  EXPECT_EQ(tags.v2["TIT2"].text, "Short");
}

TEST_F(Id3File, V2OldTagSizeFieldsAsTheyCome) {
  struct Row {
    const char* what;
    Bytes header;
    size_t oldRoom;  // what stays in front of the audio's place: the new tag's room
  };
  // All three headers claim 128 bytes after the first ten. In the second, 0x80 has its top bit set
  // and cannot be a seven-bit size, so it is read as a plain number. The flag 0x10 announces a
  // footer, ten more bytes that belong to the old tag: 148.
  const Row rows[] = {
      {"7-bit size", {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0}, 138},
      {"plain size", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x80}, 138},
      {"footer of 2.4", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0}, 148},
  };
  for (const Row& r : rows) {
    Bytes file = r.header;
    file.resize(r.oldRoom, 0);
    Bytes audio = Audio(700);
    file.insert(file.end(), audio.begin(), audio.end());
    Make(file);
    ID3Fields f;  // needs 10 bytes: fits the old room
    ASSERT_TRUE(WriteID3v2(path, f)) << r.what;
    Bytes b = Read();
    ASSERT_EQ(b.size(), file.size()) << r.what;
    EXPECT_EQ(SyncSafe(b, 6), r.oldRoom - 10) << r.what;
    EXPECT_EQ(Slice(b, r.oldRoom, 700), audio) << r.what;
  }
}

TEST_F(Id3File, V2SizeClaimingMoreThanTheFileIsNoTag) {
  // The file has 510 bytes, and even the smallest claim here, 0x10 * 128 = 2048, goes beyond its
  // end.
  for (Bytes header : {Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F},
                       Bytes{'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                       Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0x10, 0}}) {
    Bytes file = header;
    Bytes audio = Audio(500);
    file.insert(file.end(), audio.begin(), audio.end());
    Make(file);
    ID3Fields f;
    f.title = "New";
    ASSERT_TRUE(WriteID3v2(path, f));
    // Nothing of the file is lost: all of it follows the new tag.
    Bytes b = Read();
    ASSERT_EQ(b.size(), 2058u + file.size());
    EXPECT_EQ(Slice(b, 2058, file.size()), file);
  }
}

TEST_F(Id3File, MissingAndReadOnlyFiles) {
  ID3Fields f;
  f.title = "x";
  EXPECT_FALSE(WriteID3v1(dir.File("absent.mp3"), f));
  EXPECT_FALSE(WriteID3v2(dir.File("absent.mp3"), f));
  // Neither writer may create the file it was asked to tag.
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.mp3")));

  Make(Audio(200));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(WriteID3v2(path, f));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mode is checked as well, because root could write to the file whatever its mode says.
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(Read().size(), 2258u);
}

TEST_F(Id3File, AWriteThatCannotBeCompletedLeavesTheFileAsItWas) {
  Bytes audio = Audio(1000);
  ID3Fields f;
  f.title = "Title";
  Make(audio);
  {
    // The tagged file would need 2058 + 1000 = 3058 bytes, the one with the block only 1128. ID3v1
    // is written right after the failure, which shows that the file is still usable.
    testutil::FileSizeLimit limit(1500);  // room for ID3v1, not for the ID3v2 tag
    EXPECT_FALSE(WriteID3v2(path, f));
    EXPECT_TRUE(WriteID3v1(path, f));
  }
  EXPECT_EQ(Slice(Read(), 0, 1000), audio);
  EXPECT_EQ(Read().size(), 1128u);
  Make(audio);
  {
    // The first 64 bytes of the block still fit, so the writer has to take them back for the file
    // to equal the bare audio again.
    testutil::FileSizeLimit limit(1064);  // half a block
    EXPECT_FALSE(WriteID3v1(path, f));
  }
  EXPECT_EQ(Read(), audio);
}

}  // namespace corvane
