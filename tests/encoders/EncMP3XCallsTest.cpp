// The calls the MP3 encoder makes, seen through a stand-in for LAME that logs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/Error.h"
#include "encoders/EncMP3X.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/TestUtil.h"
#include "platform/dll/DynamicLibrary.h"

namespace corvane {

namespace {

// Points the library name lame_enc.dll at the probe, which logs the calls it gets. This must
// happen before a test makes its EncMP3X, because the encoder picks up the file list when it is
// built.
struct FakeLame : ::testing::Test {
  void SetUp() override {
    saved = platform::LibraryFiles("lame_enc.dll");
    platform::SetLibraryFiles("lame_enc.dll", {CORVANE_CALLPROBE});
    // Loading the same file again gives the instance the encoder uses, so the log and the answers
    // set here are shared with it.
    ASSERT_TRUE(probe.LoadDLL(CORVANE_CALLPROBE));
    Reset();
  }
  void TearDown() override { platform::SetLibraryFiles("lame_enc.dll", saved); }

  // Empties the log and sets the answers to come. An encodeResult of -100 gives one byte per
  // sample frame, so 20,000 bytes of 16-bit stereo yield 5000; -1 is handed back as a failure.
  void Reset(int initParams = 0, int encodeResult = -100, int flushBytes = 300) {
    probe.CallFunc("fake_lame_reset", {initParams, encodeResult, flushBytes});
  }
  std::string Log() { return static_cast<const char*>(probe.CallFuncPtr("fake_lame_log")); }

  std::vector<std::string> saved;
  cDLL probe;
  testutil::TempDir dir;
  // Built from dir, so dir must be declared before it.
  std::string path = dir.File("out.mp3");
  std::vector<uint8_t> block = std::vector<uint8_t>(20000, 0);
  int32_t bufferSize = 0;
};

// The full log of an Init with untouched settings. P stands for a pointer, whose value would
// differ between runs. lame_init_params comes last because LAME works out its configuration from
// the settings made before it.
const char kDefaultInit[] =
    "lame_init\n"
    "lame_set_errorf ctx P\n"
    "lame_set_debugf ctx P\n"
    "lame_set_msgf ctx P\n"
    "lame_set_in_samplerate ctx 44100\n"
    "lame_set_num_channels ctx 2\n"
    "lame_set_mode ctx 0\n"
    "lame_set_brate ctx 128\n"
    "lame_set_quality ctx 5\n"
    "lame_set_VBR ctx 2\n"
    "lame_set_VBR_q ctx 5\n"
    "lame_set_bWriteVbrTag ctx 1\n"
    "lame_set_VBR_max_bitrate_kbps ctx 128\n"
    "lame_set_VBR_min_bitrate_kbps ctx 64\n"
    "lame_set_VBR_mean_bitrate_kbps ctx 128\n"
    "lame_set_VBR_hard_min ctx 0\n"
    "lame_set_strict_ISO ctx 0\n"
    "lame_set_error_protection ctx 0\n"
    "lame_set_copyright ctx 0\n"
    "lame_set_original ctx 0\n"
    "lame_init_params ctx 0\n";

}  // namespace

TEST_F(FakeLame, InitPassesEverySettingInOrder) {
  EncMP3X enc;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
  EXPECT_EQ(bufferSize, 20000);
  EXPECT_EQ(Log(), kDefaultInit);
  EXPECT_EQ(enc.DeInit(), 0);

  // Booleans go as 1, an output rate only when one is set.
  Reset();
  EncMP3X set;
  // These values differ from the defaults logged above, so a setting that was dropped changes the
  // log.
  set.OutSamplerate(32000);
  set.Mode(corvane::MONO_MODE);
  set.VBR(corvane::OFF_VBR);
  set.WriteVBRTag(false);
  set.VBRForceMinBitrate(true);
  set.StrictISO(true);
  set.ErrorProtection(true);
  set.CopyrightBit(true);
  set.OriginalBit(true);
  ASSERT_EQ(set.Init(path, 22050, 1, 16, bufferSize), 0);
  EXPECT_EQ(Log(),
            "lame_init\n"
            "lame_set_errorf ctx P\n"
            "lame_set_debugf ctx P\n"
            "lame_set_msgf ctx P\n"
            "lame_set_in_samplerate ctx 22050\n"
            "lame_set_num_channels ctx 1\n"
            "lame_set_out_samplerate ctx 32000\n"
            "lame_set_mode ctx 3\n"
            "lame_set_brate ctx 128\n"
            "lame_set_quality ctx 5\n"
            "lame_set_VBR ctx 0\n"
            "lame_set_VBR_q ctx 5\n"
            "lame_set_bWriteVbrTag ctx 0\n"
            "lame_set_VBR_max_bitrate_kbps ctx 128\n"
            "lame_set_VBR_min_bitrate_kbps ctx 64\n"
            "lame_set_VBR_mean_bitrate_kbps ctx 128\n"
            "lame_set_VBR_hard_min ctx 1\n"
            "lame_set_strict_ISO ctx 1\n"
            "lame_set_error_protection ctx 1\n"
            "lame_set_copyright ctx 1\n"
            "lame_set_original ctx 1\n"
            "lame_init_params ctx 0\n");
  EXPECT_EQ(set.DeInit(), 0);
}

TEST_F(FakeLame, BlocksAndTheirBufferSizes) {
  struct Row {
    int16_t channels;
    int32_t bytes;
    const char* call;
  };
  // The last number is the output buffer: 1.25 times the samples of all channels, plus 7200.
  // 20,000 bytes are 10,000 samples, and 12,500 + 7200 = 19,700; 8 bytes are 4 samples, giving
  // 7205; 6 bytes are 3, and 7203.75 goes as 7204. Mono has no right channel, hence the 0 after
  // the first pointer.
  for (const Row& r : {
           Row{2, 20000, "lame_encode_buffer_interleaved ctx P 5000 P 19700"},
           Row{2, 8, "lame_encode_buffer_interleaved ctx P 2 P 7205"},
           // A part of a frame is not read: 6 bytes are one stereo frame.
           Row{2, 6, "lame_encode_buffer_interleaved ctx P 1 P 7204"},
           Row{1, 20000, "lame_encode_buffer ctx P 0 10000 P 19700"},
           Row{1, 3, "lame_encode_buffer ctx P 0 1 P 7202"},
       }) {
    EncMP3X enc;
    ASSERT_EQ(enc.Init(path, 44100, r.channels, 16, bufferSize), 0);
    // Drops Init's calls, so the log holds only what Encode does.
    Reset();
    EXPECT_EQ(enc.Encode(block.data(), r.bytes), 0);
    EXPECT_EQ(Log(), "lame_get_num_channels ctx 0\n" + std::string(r.call) + "\n");
    EXPECT_EQ(enc.DeInit(), 0);
  }
}

TEST_F(FakeLame, WhatLameMakesIsCountedAndWritten) {
  EncMP3X enc;
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
  EXPECT_EQ(enc.Encode(block.data(), 20000), 0);  // 5000 bytes of 0, 1, 2 ...
  EXPECT_EQ(enc.Encode(block.data(), 400), 0);    // 100 more
  EXPECT_EQ(enc.BytesProcessed(), 5100);
  // A block LAME fails on is reported, not passed over.
  Reset(0, -1);
  EXPECT_EQ(enc.Encode(block.data(), 400), 7);
  EXPECT_EQ(enc.BytesProcessed(), 5100);
  Reset(0, -100, 300);
  // The order matters: the flush yields the last audio, the information frame describes the
  // finished stream, and lame_close takes away the context both of them need.
  EXPECT_EQ(enc.DeInit(), 0);
  EXPECT_EQ(Log(),
            "lame_encode_flush ctx P 20000\n"
            "lame_get_bWriteVbrTag ctx 0\n"
            "lame_mp3_tags_fid ctx 1\n"
            "lame_close ctx 0\n");
  EXPECT_EQ(enc.BytesProcessed(), 5100);  // the flush is not counted
  // The information frame went to the start of the audio, before the ID3v2 tag moved it.
  auto b = testutil::ReadFile(path);
  // ID3v2 tag, encoded blocks, flushed bytes and ID3v1 tag: 2058 + 5100 + 300 + 128 = 7586.
  ASSERT_EQ(b.size(), 2058u + 5100 + 300 + 128);
  EXPECT_EQ(std::string(b.begin() + 2058, b.begin() + 2062), "INFO");
  // INFO replaced only the first four bytes; the fifth still holds the probe's count. That count
  // starts at 0 again with the second block, whose 100th byte is therefore 99.
  EXPECT_EQ(b[2058 + 4], 4);
  EXPECT_EQ(b[2058 + 5000 + 99], 99);
  EXPECT_EQ(b[2058 + 5100], 0xF1);
  EXPECT_EQ(std::string(b.end() - 128, b.end() - 125), "TAG");
}

TEST_F(FakeLame, WithoutTheVbrTagLameIsNotAskedToWriteIt) {
  EncMP3X enc;
  enc.WriteVBRTag(false);
  ASSERT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 0);
  // No flushed bytes this time. LAME is still asked about the tag, and only lame_mp3_tags_fid
  // drops out.
  Reset(0, -100, 0);
  EXPECT_EQ(enc.DeInit(), 0);
  EXPECT_EQ(Log(),
            "lame_encode_flush ctx P 20000\n"
            "lame_get_bWriteVbrTag ctx 0\n"
            "lame_close ctx 0\n");
}

TEST_F(FakeLame, RefusedSettingsReleaseTheContextAndMakeNoFile) {
  // Makes lame_init_params fail. The file is opened only after LAME accepts the settings, so none
  // is left behind.
  Reset(-1);
  EncMP3X enc;
  EXPECT_EQ(enc.Init(path, 44100, 2, 16, bufferSize), 7);
  EXPECT_EQ(Log(), std::string(kDefaultInit) + "lame_close ctx 0\n");
  EXPECT_FALSE(std::filesystem::exists(path));

  // A folder that does not exist: the file cannot be made, LAME is let go.
  Reset();
  EXPECT_EQ(enc.Init(dir.File("no/such/out.mp3"), 44100, 2, 16, bufferSize), 2);
  EXPECT_EQ(Log(), std::string(kDefaultInit) + "lame_close ctx 0\n");
  EXPECT_EQ(enc.Encode(block.data(), 4), 2);
  EXPECT_EQ(enc.DeInit(), 2);
}

TEST(EncMP3XLibrary, AMissingExportIsAnError) {
  auto saved = platform::LibraryFiles("lame_enc.dll");
  platform::SetLibraryFiles("lame_enc.dll", {"libogg.so.0"});  // loads, has no LAME
  EncMP3X enc;
  // Put back before Init runs, yet Init still fails: the encoder settled on its library when it
  // was built.
  platform::SetLibraryFiles("lame_enc.dll", saved);
  testutil::TempDir dir;
  int32_t size = 0;
  const corvane::Error e =
      testutil::Raised([&] { enc.Init(dir.File("x.mp3"), 44100, 2, 16, size); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Text(), "Export missing!");
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.mp3")));
}

}  // namespace corvane
