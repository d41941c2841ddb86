// The image builder: CUE/BIN images from WAV files and a data file, judged by reading the
// BIN file back against what ffmpeg decodes from the sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/DiscImage.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/PatternDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;

using testutil::ReadText;

namespace {

// Builds one image from 5,000 data bytes and two recordings, then checks the sheet's text, the BIN
// file's total size, and the BIN's contents region by region in file order.
TEST(ImageBuilder, PutsADataTrackThenPaddedAudioTracksIntoOneBin) {
  testutil::TempDir dir;
  Bytes speech = testutil::SpeechPcm("one two three");
  Bytes music = testutil::MusicPcm(1.5);
  ASSERT_NE(speech.size() % 2352, 0u);  // so that padding shows
  testutil::WriteWav(dir.File("speech.wav"), speech);
  testutil::WriteWav(dir.File("music.wav"), music);
  Bytes data = testutil::PatternBytes(5000, 7);
  testutil::WriteFile(dir.File("data.bin"), data);

  corvane::CreateDiscImage(dir.File("disc.cue"), {dir.File("speech.wav"), dir.File("music.wav")},
                           dir.File("data.bin"));

  size_t dataSectors = 3;  // 5,000 bytes in 2,048-byte sectors
  // Adding 2351 before the division rounds up to whole sectors: 2,352 bytes take one sector, 2,353
  // take two.
  size_t speechSectors = (speech.size() + 2351) / 2352, musicSectors = (music.size() + 2351) / 2352;
  // Turns a sector count into minutes, seconds and frames at 75 frames a second, so 4,500 a
  // minute. The three data sectors put track 2 at 00:00:03, and sector 4,578 would read 01:01:03.
  auto msf = [](size_t f) {
    char t[64];
    std::snprintf(t, sizeof t, "%02zu:%02zu:%02zu", f / 4500, f / 75 % 60, f % 75);
    return std::string(t);
  };
  EXPECT_EQ(ReadText(dir.File("disc.cue")),
            "FILE \"disc.bin\" BINARY\n"
            "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 " +
                msf(dataSectors) +
                "\n"
                "  TRACK 03 AUDIO\n    INDEX 01 " +
                msf(dataSectors + speechSectors) + "\n");
  Bytes bin = testutil::ReadFile(dir.File("disc.bin"));
  // Data sectors also take 2,352 bytes in the BIN, although they carry 2,048 bytes of user data.
  ASSERT_EQ(bin.size(), (dataSectors + speechSectors + musicSectors) * 2352);

  // Data sectors: sync, BCD address of block + 150, mode 1, then the user data.
  const Bytes sync = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  // Block 0 plus 150 frames is exactly two seconds, hence 00:02:00 for the first sector; the
  // fourth byte is the mode.
  const Bytes headers[] = {
      {0x00, 0x02, 0x00, 0x01}, {0x00, 0x02, 0x01, 0x01}, {0x00, 0x02, 0x02, 0x01}};
  for (size_t s = 0; s < dataSectors; ++s) {
    SCOPED_TRACE(s);
    auto sector = bin.begin() + long(s * 2352);
    EXPECT_EQ(Bytes(sector, sector + 12), sync);
    EXPECT_EQ(Bytes(sector + 12, sector + 16), headers[s]);
    // The 5,000 bytes split into 2,048, 2,048 and 904, so the last sector is only partly filled.
    size_t n = std::min<size_t>(2048, data.size() - s * 2048);
    EXPECT_TRUE(Bytes(sector + 16, sector + 16 + long(n)) ==
                Bytes(data.begin() + long(s * 2048), data.begin() + long(s * 2048 + n)));
    // The rest of the sector is expected to be zero up to its end, including the area behind the
    // user data: 288 bytes in a full sector and 1,432 in the last one.
    EXPECT_EQ(Bytes(sector + 16 + long(n), sector + 2352), Bytes(2352 - 16 - n, 0));
  }
  // Audio: what ffmpeg decodes from each WAV, then silence to the sector's end.
  size_t at = dataSectors * 2352;
  for (auto [name, sectors] :
       {std::pair{"speech.wav", speechSectors}, {"music.wav", musicSectors}}) {
    SCOPED_TRACE(name);
    std::string errors;
    Bytes pcm = testutil::DecodeWithFfmpeg(dir.File(name), "s16le", &errors);
    ASSERT_TRUE(errors.empty()) << errors;
    // Cuts out the track's whole sectors. The decoded samples must fill its front and zeros the
    // remainder, so a track placed even one byte off would fail here.
    Bytes track(bin.begin() + long(at), bin.begin() + long(at + sectors * 2352));
    EXPECT_TRUE(Bytes(track.begin(), track.begin() + long(pcm.size())) == pcm);
    EXPECT_EQ(Bytes(track.begin() + long(pcm.size()), track.end()),
              Bytes(track.size() - pcm.size(), 0));
    at += sectors * 2352;
  }
  // The finished build must leave nothing under the .part names beside its two results.
  EXPECT_FALSE(std::filesystem::exists(dir.File("disc.bin.part")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("disc.cue.part")));
}

TEST(ImageBuilder, RefusesWhatIsNoCdAudioNamingTheFile) {
  testutil::TempDir dir;
  Bytes pcm(44100, 0);
  testutil::WriteWav(dir.File("good.wav"), pcm);
  testutil::WriteWav(dir.File("mono.wav"), pcm, 44100, 1, 16);
  testutil::WriteWav(dir.File("low.wav"), pcm, 22050, 2, 16);
  testutil::WriteWav(dir.File("empty.wav"), {});
  testutil::WriteFile(dir.File("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  struct Row {
    std::vector<std::string> wavs;
    std::string data;
    std::string cue;
    std::string error;
  };
  // Each row has one reason for refusal. The first lists a good file ahead of the bad one, so the
  // message has to name the file at fault and not simply the first in the list. The last has no
  // track of either kind.
  const Row rows[] = {
      {{"good.wav", "mono.wav"},
       "",
       "disc.cue",
       "mono.wav: is 44100 Hz, 1 channel, 16-bit PCM; a CD track needs 44.1 kHz 16-bit stereo PCM"},
      {{"low.wav"}, "", "disc.cue", "low.wav: is 22050 Hz, 2 channels, 16-bit PCM"},
      {{"text.wav"}, "", "disc.cue", "text.wav: is not a WAV file"},
      {{"empty.wav"}, "", "disc.cue", "empty.wav: holds no audio"},
      {{"missing.wav"}, "", "disc.cue", "missing.wav: cannot open it"},
      {{"good.wav"}, "missing.iso", "disc.cue", "missing.iso: no such file"},
      {{"good.wav"}, "", "disc.iso", "disc.iso: the sheet's name must end in .cue"},
      {{}, "", "disc.cue", "disc.cue: an image needs at least one track"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    std::vector<std::string> wavs;
    for (const auto& w : row.wavs) wavs.push_back(dir.File(w));
    const corvane::Error e = testutil::Raised([&] {
      // An empty data name stands for an image without a data track. It is passed on as it is,
      // because joining it to the directory would turn it into a path.
      corvane::CreateDiscImage(dir.File(row.cue), wavs, row.data.empty() ? "" : dir.File(row.data));
    });
    EXPECT_EQ(e.Number(), corvane::kErrorImageBuild);
    EXPECT_THAT(e.what(), HasSubstr(row.error));
    // A refused build must leave neither the sheet nor the BIN behind, even where one of the
    // sources was good.
    EXPECT_FALSE(std::filesystem::exists(dir.File("disc.cue")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("disc.bin")));
  }
}

TEST(DiscImage, AttachAtALetterAndDetach) {
  testutil::TempDir dir;
  // Ten whole sectors, so this track needs no padding.
  testutil::WriteWav(dir.File("a.wav"), Bytes(2352 * 10, 1));
  corvane::CreateDiscImage(dir.File("a.cue"), {dir.File("a.wav")});
  // The letter is given in lower case and comes back in upper case; the detach below takes it in
  // lower case as well.
  char letter = corvane::AttachDiscImage(dir.File("a.cue"), 'x');
  EXPECT_EQ(letter, 'X');
  // Attached twice at X:.
  EXPECT_EQ(testutil::Raised([&] { corvane::AttachDiscImage(dir.File("a.cue"), 'X'); }).Number(),
            corvane::kErrorDriveLetter);
  corvane::DetachDiscImage('x');
  // Detached twice.
  const corvane::Error detached = testutil::Raised([] { corvane::DetachDiscImage('X'); });
  EXPECT_EQ(detached.Number(), corvane::kErrorNotAttached);
  EXPECT_STREQ(detached.what(), "no disc image is attached at X:");
  // Attached without its BIN file.
  std::filesystem::remove(dir.File("a.bin"));
  // No letter is passed here, so the failure has to come from the sheet and not from the drive
  // letter. The 1 in the message is the sheet's line, where the FILE entry names the BIN.
  const corvane::Error missing =
      testutil::Raised([&] { corvane::AttachDiscImage(dir.File("a.cue")); });
  EXPECT_EQ(missing.Number(), corvane::kErrorBadDiscImage);
  EXPECT_EQ(missing.Text(), dir.File("a.cue") + ":1: cannot find \"a.bin\"");
}

}  // namespace

}  // namespace corvane
