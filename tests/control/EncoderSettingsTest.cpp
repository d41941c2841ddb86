// The control's encoder settings, judged by what the rips they shape write: ffprobe and
// ffmpeg for every format, mutagen for the MP3 information, the "fmt " chunk of WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/cCorvane.h"
#include "fixtures/ApeUtil.h"
#include "fixtures/ControlHarness.h"
#include "fixtures/ErrorCapture.h"
#include "fixtures/TestDisc.h"
#include "fixtures/TestUtil.h"

namespace corvane {

using corvane::cCorvane;
using testutil::ControlHarness;
using testutil::TestDisc;
using Bytes = std::vector<uint8_t>;

namespace {

// CD audio: 44,100 samples a second * 2 channels * 2 bytes. It turns the track's size in bytes
// into seconds.
constexpr double kBytesPerSecond = 176400;

// One short track of real music.
TestDisc* disc = nullptr;

// The disc is made once for the suite, while each test gets its own directory, harness and
// control. The order of the members matters: control refers into harness, and both harness and
// seconds need the disc that SetUpTestSuite has made.
struct Settings : ::testing::Test {
  static void SetUpTestSuite() { disc = new TestDisc({testutil::MusicPcm(3.0)}); }
  static void TearDownTestSuite() {
    delete disc;
    disc = nullptr;
  }

  testutil::TempDir dir;
  ControlHarness harness{*disc};
  cCorvane& control = harness.Control();
  double seconds = double(disc->Track(1).size()) / kBytesPerSecond;

  // Rips the track in `format` and checks that the rip ended well and that ffmpeg decodes
  // the file to the track's length.
  std::string Rip(corvane::eConvertTo format, const std::string& name) {
    std::string path = dir.File(name);
    // EXPECT and not ASSERT, because a fatal assertion cannot leave a function that returns a
    // value. The path comes back even after a failure, and the callers' own checks then run on it.
    EXPECT_EQ(harness.Rip(1, format, path), "Done") << name;
    std::string errors;
    Bytes pcm = testutil::DecodeWithFfmpeg(path, "s16le", &errors);
    EXPECT_EQ(errors, "") << name;
    // Decoded at the file's own rate and channel count, 16 bits a sample.
    double bytesPerSecond = std::atof(testutil::Probe(path, "stream=sample_rate").c_str()) *
                            std::atof(testutil::Probe(path, "stream=channels").c_str()) * 2;
    // The divisor follows the file's shape: 22,050 Hz mono makes 22,050 * 1 * 2 = 44,100 bytes a
    // second. The tolerance of 0.1 s leaves room for codecs that work in whole blocks and pad the
    // ends.
    EXPECT_NEAR(double(pcm.size()) / bytesPerSecond, seconds, 0.1) << name;
    return path;
  }
};

// The fields of a WAV file's "fmt " chunk.
struct Fmt {
  // The bytes that follow the chunk's size field. 18 is the 16 fixed bytes and the 2-byte length
  // of the codec's extra data; larger sizes include that data, such as 20 with 2 extra bytes or 50
  // with 32.
  uint32_t size = 0;
  uint16_t tag = 0, channels = 0;
  uint32_t rate = 0, bytesPerSecond = 0;
  uint16_t blockAlign = 0, bits = 0;
  // Compares all the fields at once, so a row that leaves a field at 0 demands a 0 in the file,
  // unless the test clears that field on both sides.
  bool operator==(const Fmt&) const = default;
};

Fmt FmtOf(const std::string& path) {
  Bytes file = testutil::ReadFile(path);
  Fmt f;
  // The offsets below hold only if "fmt " is the first chunk after the 12-byte RIFF header; 36 is
  // the end of the last field read, bits at 34. Otherwise the result is all zeros, which equals
  // none of the expected headers.
  if (file.size() < 36 || std::memcmp(&file[12], "fmt ", 4) != 0) return f;
  std::memcpy(&f.size, &file[16], 4);
  std::memcpy(&f.tag, &file[20], 2);
  std::memcpy(&f.channels, &file[22], 2);
  std::memcpy(&f.rate, &file[24], 4);
  std::memcpy(&f.bytesPerSecond, &file[28], 4);
  std::memcpy(&f.blockAlign, &file[32], 2);
  std::memcpy(&f.bits, &file[34], 2);
  return f;
}

std::string Probe(const std::string& path, const std::string& entry) {
  return testutil::Probe(path, entry);
}

// What mutagen reads of an MP3 file, and the flags of its first audio frame as ffprobe
// finds it: "JOINT_STEREO CBR 192000 44100 2 crc=0 copyright=0 original=0".
std::string Mp3Info(const std::string& path) {
  // The interval limits ffprobe to one packet, and the bare csv output is that packet's byte
  // position in the file, past any tag in front.
  testutil::RunResult at = testutil::Run(
      "ffprobe -v error -select_streams a:0 -read_intervals %+#1 -show_entries packet=pos "
      "-of csv=p=0 " +
      testutil::Quote(path));
  long pos = std::atol(at.output.c_str());
  Bytes file = testutil::ReadFile(path);
  // atol gives 0 for text that is no number, so a failed probe ends here as well. The 4 bytes are
  // the MPEG frame header read below.
  if (pos <= 0 || size_t(pos) + 4 > file.size()) return "no frame";
  const uint8_t* h = &file[size_t(pos)];
  testutil::RunResult r =
      testutil::Run(testutil::Python() +
                    " -c 'import sys, mutagen.mp3 as m; i = m.MP3(sys.argv[1]).info; "
                    "print([\"STEREO\", \"JOINT_STEREO\", \"DUAL_CHANNEL\", \"MONO\"][i.mode], "
                    "str(i.bitrate_mode).split(\".\")[-1], i.sample_rate, i.channels)' " +
                    testutil::Quote(path));
  // Only the first line counts; without the cut the newline would end up in the middle of the
  // compared text.
  std::string info = r.output.substr(0, r.output.find('\n'));
  return info + " crc=" + std::to_string(!(h[1] & 1)) +
         " copyright=" + std::to_string((h[3] >> 3) & 1) +
         " original=" + std::to_string((h[3] >> 2) & 1);
}

long BitRate(const std::string& path) {
  // Output that is no number becomes 0, which fails the callers' checks rather than passing
  // unnoticed.
  return std::atol(Probe(path, "stream=bit_rate").c_str());
}

void ExpectNotInit(const std::function<void()>& call, const std::string& what) {
  // The calls come from a loop and fail on the same line, so the trace has to name the member.
  SCOPED_TRACE(what);
  EXPECT_EQ(testutil::Raised(call).Number(), corvane::ERR_NOT_INIT);
}

}  // namespace

TEST_F(Settings, EveryMemberNeedsInit) {
  // The harness receives this control's events too, so the check of harness.events at the end
  // covers the refused calls.
  cCorvane idle(&harness);
  corvane::MP3_Properties mp3;
  corvane::WAV_Properties wav;
  corvane::OGG_Properties ogg;
  corvane::WMA_Properties wma;
  // Kept as a table of closures so that the same calls can run twice: before the first Init and
  // again after DeInit, which has to bring the refusal back.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"SetMP3", [&] { idle.SetMP3(mp3); }},
      {"SetMP3Vals",
       [&] {
         idle.SetMP3Vals(0, 0, false, false, corvane::STEREO_MODE, false, 0, 0, false,
                         corvane::OFF_VBR, false, 0, 0, 0, false);
       }},
      {"SetAPE", [&] { idle.SetAPE(1); }},
      {"SetWAV", [&] { idle.SetWAV(wav); }},
      {"SetWAVVals", [&] { idle.SetWAVVals(0, 0, 0); }},
      {"SetACM", [&] { idle.SetACM("", ""); }},
      {"SetOGG", [&] { idle.SetOGG(ogg); }},
      {"SetOGGVals", [&] { idle.SetOGGVals(1, 0, 4); }},
      {"OGGBitrateRange",
       [&] {
         int32_t low, high;
         idle.OGGBitrateRange(low, high);
       }},
      {"SetWMA", [&] { idle.SetWMA(wma); }},
      {"SetWMAVals", [&] { idle.SetWMAVals(0, 0); }},
      {"WMACodecs", [&] { idle.WMACodecs(); }},
      {"WMACodecFormats", [&] { idle.WMACodecFormats(0); }},
      {"WMACodecsX", [&] { idle.WMACodecsX(); }},
      {"WMACodecXVal", [&] { idle.WMACodecXVal(0); }},
      {"WMACodecsFormatsX", [&] { idle.WMACodecsFormatsX(0); }},
      {"WMACodecFormatXVal", [&] { idle.WMACodecFormatXVal(0, 0); }},
      {"GetTags", [&] { idle.GetTags(0, 0, 0, 0, corvane::ACM_ALL); }},
      {"GetTagInfo", [&] { idle.GetTagInfo(""); }},
      {"GetFormatsByTag", [&] { idle.GetFormatsByTag(""); }},
  };
  for (const auto& [name, call] : calls) ExpectNotInit(call, name);
  ASSERT_EQ(idle.Init(), 0);
  ASSERT_EQ(idle.DeInit(), 0);
  for (const auto& [name, call] : calls) ExpectNotInit(call, std::string(name) + " after DeInit");
  // SetWAV writes into the record it is given when it succeeds, so a refused call must leave the
  // zeros alone.
  EXPECT_TRUE(wav.lSampleRate == 0 && wav.nChannels == 0 && wav.nBitsPerSample == 0);
  EXPECT_TRUE(harness.events.empty());
}

TEST_F(Settings, WavShapesTheHeaderAndZerosStandForCdAudio) {
  struct Row {
    corvane::WAV_Properties set, back;
    Fmt fmt;
    const char* codec;
  };
  // Each zero stands for the CD's value: {0, 1, 0} becomes 44,100 Hz, 1 channel, 16 bits. The
  // derived fields follow from that: a block is 1 * 2 = 2 bytes and a second 44,100 * 2 = 88,200.
  // For 48,000 Hz, stereo and 24 bits they are 6 and 288,000.
  for (const Row& r : {
           Row{{0, 1, 0}, {44100, 1, 16}, {18, 1, 1, 44100, 88200, 2, 16}, "pcm_s16le"},
           Row{{22050, 0, 8}, {22050, 2, 8}, {18, 1, 2, 22050, 44100, 2, 8}, "pcm_u8"},
           Row{{48000, 2, 24}, {48000, 2, 24}, {18, 1, 2, 48000, 288000, 6, 24}, "pcm_s24le"},
           Row{{0, 0, 0}, {44100, 2, 16}, {18, 1, 2, 44100, 176400, 4, 16}, "pcm_s16le"},
       }) {
    SCOPED_TRACE(r.codec + std::to_string(r.set.lSampleRate));
    // A copy, because SetWAV replaces the zeros in its argument and the row's own values are
    // needed again for the scalar call.
    corvane::WAV_Properties p = r.set;
    control.SetWAV(p);
    EXPECT_TRUE(p.lSampleRate == r.back.lSampleRate && p.nChannels == r.back.nChannels &&
                p.nBitsPerSample == r.back.nBitsPerSample)
        << p.lSampleRate << " " << p.nChannels << " " << p.nBitsPerSample;
    std::string path = Rip(corvane::CONVERT_TO_WAV, "wav.wav");
    EXPECT_TRUE(FmtOf(path) == r.fmt);
    EXPECT_EQ(Probe(path, "stream=codec_name"), r.codec);
    EXPECT_EQ(Probe(path, "stream=sample_rate"), std::to_string(r.fmt.rate));
    EXPECT_EQ(Probe(path, "stream=channels"), std::to_string(r.fmt.channels));

    // The scalar twin writes the same file, and nothing back.
    control.SetWAVVals(r.set.lSampleRate, r.set.nChannels, r.set.nBitsPerSample);
    std::string twin = Rip(corvane::CONVERT_TO_WAV, "twin.wav");
    EXPECT_TRUE(testutil::ReadFile(twin) == testutil::ReadFile(path));
  }
  // The CD's own shape gives back the track itself.
  EXPECT_TRUE(testutil::WavDataChunk(dir.File("twin.wav")) == disc->Track(1));
  // A shape the converter cannot make is refused when the rip opens its file.
  control.SetWAVVals(44100, 2, 12);
  EXPECT_EQ(harness.Rip(1, corvane::CONVERT_TO_WAV, dir.File("odd.wav")),
            "Error 5 Could not init encoder (Track 1)");
}

TEST_F(Settings, AcmRipOfEveryCatalogueTagIsWhatFfprobeNamesIt) {
  struct Row {
    const char* tag;
    const char* format;
    Fmt fmt;  // the fields the codec fixes; bytesPerSecond and blockAlign only when given
    const char* codec;
  };
  // Rates in the fixed-size codecs can be worked out: GSM packs 320 samples into 65 bytes, so
  // 8,000 / 320 * 65 = 1,625 bytes a second, and the MP3 row's 128 kBit/s are 128,000 / 8 =
  // 16,000. The two ADPCM rows give no byte rate, and so leave it and the block size unchecked.
  for (const Row& r : {
           Row{"PCM", "22.050 kHz, 8 Bit, Mono", {18, 1, 1, 22050, 22050, 1, 8}, "pcm_u8"},
           // The whole description wins over the longer one it is part of (48.000 kHz).
           Row{"PCM", "8.000 kHz, 8 Bit, Mono", {18, 1, 1, 8000, 8000, 1, 8}, "pcm_u8"},
           Row{"CCITT A-Law", "8.000 kHz, 8 Bit, Mono", {18, 6, 1, 8000, 8000, 1, 8}, "pcm_alaw"},
           Row{"u-Law", "44.100 kHz, 8 Bit, Stereo", {18, 7, 2, 44100, 88200, 2, 8}, "pcm_mulaw"},
           Row{"IMA ADPCM",
               "22.050 kHz, 4 Bit, Stereo",
               {20, 0x11, 2, 22050, 0, 0, 4},
               "adpcm_ima_wav"},
           Row{"Microsoft ADPCM",
               "11.025 kHz, 4 Bit, Mono",
               {50, 2, 1, 11025, 0, 0, 4},
               "adpcm_ms"},
           Row{"GSM 6.10", "8.000 kHz, Mono", {20, 0x31, 1, 8000, 1625, 65, 0}, "gsm_ms"},
           Row{"MPEG Layer-3",
               "128 kBit/s, 44,100 Hz, Stereo",
               {30, 0x55, 2, 44100, 16000, 1, 0},
               "mp3"},
       }) {
    SCOPED_TRACE(r.tag);
    control.SetACM(r.tag, r.format);
    std::string path = Rip(corvane::CONVERT_TO_ACM, "acm.wav");
    Fmt fmt = FmtOf(path);
    // Clears both fields in what was read, so that the comparison of whole headers below passes
    // over them.
    if (!r.fmt.bytesPerSecond) fmt.bytesPerSecond = fmt.blockAlign = 0;
    EXPECT_TRUE(fmt == r.fmt) << fmt.size << " " << fmt.tag << " " << fmt.bytesPerSecond << " "
                              << fmt.blockAlign << " " << fmt.bits;
    EXPECT_EQ(Probe(path, "stream=codec_name"), r.codec);
    char tag[16];
    // ffprobe writes the tag with four hex digits, so 0x11 has to become "0x0011" to match.
    std::snprintf(tag, sizeof tag, "0x%04x", r.fmt.tag);
    EXPECT_EQ(Probe(path, "stream=codec_tag"), tag);
    EXPECT_EQ(Probe(path, "stream=sample_rate"), std::to_string(r.fmt.rate));
    EXPECT_EQ(Probe(path, "stream=channels"), std::to_string(r.fmt.channels));
  }
}

TEST_F(Settings, TheLastOfSetWavAndSetAcmDecidesBothFormats) {
  // The same header as the catalogue row for "GSM 6.10". The rows below ask only for "GSM", so
  // part of a tag's name is enough to find it.
  const Fmt gsm{20, 0x31, 1, 8000, 1625, 65, 0};
  const Fmt pcm22{18, 1, 1, 22050, 44100, 2, 16};
  // CD audio, which empty texts in SetACM bring back; they do not leave the earlier 22,050 Hz in
  // place.
  const Fmt cd{18, 1, 2, 44100, 176400, 4, 16};
  struct Row {
    // A closure, because the order of the calls is what is tested. The control is shared by the
    // rows, so each closure begins by setting a format of its own.
    std::function<void()> settings;
    corvane::eConvertTo format;
    Fmt fmt;
    const char* what;
  };
  for (const Row& r : {
           Row{[&] {
                 control.SetACM("GSM", "8.000 kHz, Mono");
                 control.SetWAVVals(22050, 1, 16);
               },
               corvane::CONVERT_TO_ACM, pcm22, "SetWAV after SetACM"},
           Row{[&] {
                 // The rip below asks for CONVERT_TO_WAV and still gets GSM: the two targets share
                 // one format, and the target chosen does not bring back the SetWAVVals shape.
                 control.SetWAVVals(22050, 1, 16);
                 control.SetACM("GSM", "8.000 kHz, Mono");
               },
               corvane::CONVERT_TO_WAV, gsm, "SetACM after SetWAV"},
           Row{[&] {
                 control.SetWAVVals(22050, 1, 16);
                 control.SetACM("", "");
               },
               corvane::CONVERT_TO_WAV, cd, "SetACM with empty texts"},
           // Texts that match nothing, by case or at all, leave the format as it is, also
           // when an older search had found another.
           Row{[&] {
                 // GSM is found first and then replaced, so a search that fails must leave the
                 // 22,050 Hz PCM alone and not fall back on the earlier find.
                 control.SetACM("GSM", "8.000 kHz, Mono");
                 control.SetWAVVals(22050, 1, 16);
                 control.SetACM("gsm", "8.000 kHz, Mono");
               },
               corvane::CONVERT_TO_ACM, pcm22, "SetACM matching nothing"},
           Row{[&] {
                 // Here the tag matches and only the "KHZ" of the format differs in case, which is
                 // enough to leave GSM in force.
                 control.SetACM("GSM", "8.000 kHz, Mono");
                 control.SetACM("PCM", "44.100 KHZ");
               },
               corvane::CONVERT_TO_ACM, gsm, "SetACM matching nothing after a match"},
           // A tag named whole is searched alone: "PCM" is not the ADPCM tags' 4 bits.
           Row{[&] {
                 control.SetWAVVals(22050, 1, 16);
                 control.SetACM("PCM", "8.000 kHz, 4 Bit, Mono");
               },
               corvane::CONVERT_TO_ACM, pcm22, "SetACM of a whole tag name"},
           // The listing filter of GetTags holds for the search: no stereo format is found.
           Row{[&] {
                 control.SetWAVVals(22050, 1, 16);
                 // GetTags does more than list: its filter stays with the control and narrows
                 // later SetACM searches, here to one channel.
                 control.GetTags(0, 0, 1, 0, corvane::ACM_NCHANNELS);
                 control.SetACM("PCM", "44.100 kHz, 16 Bit, Stereo");
               },
               corvane::CONVERT_TO_WAV, pcm22, "SetACM outside the listing filter"},
       }) {
    SCOPED_TRACE(r.what);
    r.settings();
    // Lifts the filter again, so that a row's GetTags cannot narrow the searches of a row after
    // it. It also shows that listing does not change the format already chosen.
    control.GetTags(0, 0, 0, 0, corvane::ACM_ALL);
    harness.events.clear();
    std::string path = Rip(r.format, "format.wav");
    EXPECT_TRUE(FmtOf(path) == r.fmt) << FmtOf(path).tag << " " << FmtOf(path).rate;
  }
}

TEST_F(Settings, Mp3SettingsShowInTheFile) {
  using P = corvane::MP3_Properties;
  struct Row {
    P p;
    std::string info;  // Mp3Info
    long least, most;  // ffprobe's bit rate
  };
  // A zero in a record keeps the value set before it, and the rows run on one control, so their
  // order is part of the test. Moving a row can change what its unset fields mean.
  P cbr;
  cbr.Bitrate = 192;
  cbr.Mode = corvane::JOINT_STEREO_MODE;
  cbr.WriteVBRTag = true;
  cbr.VBR = corvane::OFF_VBR;
  // Starts from cbr and turns the three header flags on, which shows that they reach the frame
  // header; the other rows expect them at 0.
  P mono = cbr;
  mono.Bitrate = 64;
  mono.Mode = corvane::MONO_MODE;
  mono.SampleRate = 22050;
  mono.ErrorProtection = mono.CopyrightBit = mono.OriginalBit = true;
  mono.Quality = 2;
  P abr;
  abr.WriteVBRTag = true;
  abr.VBR = corvane::ABR_VBR;
  abr.ABRBitrate = 96;
  abr.Mode = corvane::STEREO_MODE;
  abr.SampleRate = 44100;  // 0 would keep the 22,050 Hz of the row before
  // An average above the maximum (128 unless set) raises the maximum.
  P abr256 = abr;
  abr256.ABRBitrate = 256;
  P floor;
  floor.WriteVBRTag = true;
  floor.VBR = corvane::MTRH_VBR;
  // Quality 9 asks for little, so an average of at least 192,000 can only come from the forced
  // minimum. The next record turns this round: quality 1 asks for much and the maximum of 64 holds
  // it down.
  floor.VBRQuality = 9;
  floor.VBRMinBitrate = 192;
  floor.VBRMaxBitrate = 320;
  floor.VBRForceMinBitrate = true;
  floor.SampleRate = 44100;
  P ceiling = floor;
  ceiling.VBRQuality = 1;
  ceiling.VBRMinBitrate = 32;
  ceiling.VBRMaxBitrate = 64;
  ceiling.VBRForceMinBitrate = false;
  ceiling.Mode = corvane::DUAL_CHANNEL_MODE;
  // A minimum above the maximum (64, kept from the row before) raises it too.
  P lifted = ceiling;
  lifted.VBRMinBitrate = 128;
  // 0 keeps the maximum of 64, and the minimum of 128 then lifts it to 128. Both ends are now
  // equal, which is why the expected range is as narrow as 128,000 to 132,000.
  lifted.VBRMaxBitrate = 0;
  lifted.VBRForceMinBitrate = true;
  // The ABR ranges allow for an average that is only aimed at: 96 kbps may come out 16 either way,
  // 256 kbps 32 either way. CBR has to hit its rate exactly.
  for (const Row& r : {
           Row{cbr, "JOINT_STEREO CBR 44100 2 crc=0 copyright=0 original=0", 192000, 192000},
           Row{mono, "MONO CBR 22050 1 crc=1 copyright=1 original=1", 64000, 64000},
           Row{abr, "STEREO ABR 44100 2 crc=0 copyright=0 original=0", 80000, 112000},
           Row{abr256, "STEREO ABR 44100 2 crc=0 copyright=0 original=0", 224000, 288000},
           Row{floor, "STEREO VBR 44100 2 crc=0 copyright=0 original=0", 192000, 320000},
           // The information frame counts in the average: a little above the ceiling.
           Row{ceiling, "DUAL_CHANNEL VBR 44100 2 crc=0 copyright=0 original=0", 32000, 66000},
           Row{lifted, "DUAL_CHANNEL VBR 44100 2 crc=0 copyright=0 original=0", 128000, 132000},
       }) {
    SCOPED_TRACE(r.info);
    control.SetMP3(r.p);
    std::string path = Rip(corvane::CONVERT_TO_MP3, "set.mp3");
    EXPECT_EQ(Mp3Info(path), r.info);
    EXPECT_GE(BitRate(path), r.least);
    EXPECT_LE(BitRate(path), r.most);

    const P& p = r.p;
    // The same values as separate arguments, in the order of this call and not that of the record
    // above. Equal files show that both setters reach the same encoder state, and that setting the
    // same values again changes nothing.
    control.SetMP3Vals(p.ABRBitrate, p.Bitrate, p.CopyrightBit, p.ErrorProtection, p.Mode,
                       p.OriginalBit, p.SampleRate, p.Quality, p.StrictISO, p.VBR,
                       p.VBRForceMinBitrate, p.VBRMinBitrate, p.VBRMaxBitrate, p.VBRQuality,
                       p.WriteVBRTag);
    std::string twin = Rip(corvane::CONVERT_TO_MP3, "twin.mp3");
    EXPECT_TRUE(testutil::ReadFile(twin) == testutil::ReadFile(path)) << "SetMP3Vals differs";
  }
}

TEST_F(Settings, WithoutTheVbrFrameTheVbrSettingsStay) {
  // The encoder starts in VBR; a record without WriteVBRTag cannot take it to ABR.
  corvane::MP3_Properties abr;
  abr.VBR = corvane::ABR_VBR;
  abr.ABRBitrate = 256;
  // WriteVBRTag is false here, so both VBR and ABRBitrate are passed over and the file stays VBR.
  control.SetMP3(abr);
  std::string path = Rip(corvane::CONVERT_TO_MP3, "default.mp3");
  EXPECT_EQ(Mp3Info(path), "STEREO VBR 44100 2 crc=0 copyright=0 original=0");

  // Nor from CBR to ABR, and a Bitrate set meanwhile still counts.
  corvane::MP3_Properties cbr;
  cbr.WriteVBRTag = true;
  cbr.VBR = corvane::OFF_VBR;
  cbr.Bitrate = 160;
  control.SetMP3(cbr);
  // The record still asks for ABR at 256 and still lacks WriteVBRTag. Only its Bitrate takes
  // effect, so the result is CBR at 224,000: neither the 160 set before nor the 256.
  abr.Bitrate = 224;
  control.SetMP3(abr);
  path = Rip(corvane::CONVERT_TO_MP3, "cbr.mp3");
  EXPECT_EQ(Mp3Info(path), "STEREO CBR 44100 2 crc=0 copyright=0 original=0");
  EXPECT_EQ(BitRate(path), 224000);
}

TEST_F(Settings, OggModeBitrateAndQualityShowInTheFile) {
  struct Row {
    int32_t mode, kbps, quality;
    long nominal;  // ffprobe's bit rate: the stream's nominal one
    const char* what;
  };
  // Each mode has to ignore the other's number: 96 kbps with quality 9 gives 96,000, while 96 kbps
  // with quality 1 gives the 80,000 of that quality. The last two rows expect 256,000 because
  // quality 8 was the last one taken, so they must follow it.
  for (const Row& r : {
           Row{corvane::Bitrate_Mode, 96, 9, 96000, "bitrate mode"},
           Row{corvane::Bitrate_Mode, 192, 0, 192000, "bitrate mode"},
           Row{corvane::Quality_Mode, 96, 1, 80000, "quality mode"},
           Row{corvane::Quality_Mode, 0, 8, 256000, "quality mode"},
           Row{0, 320, 8, 256000, "no such mode: quality"},
           // A quality beyond 10 keeps the last one.
           Row{corvane::Quality_Mode, 0, 11, 256000, "quality 11"},
           Row{corvane::Quality_Mode, 0, -1, 256000, "quality -1"},
       }) {
    SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.quality));
    control.SetOGGVals(r.mode, r.kbps, r.quality);
    std::string path = Rip(corvane::CONVERT_TO_OGG, "set.ogg");
    EXPECT_EQ(BitRate(path), r.nominal);
    EXPECT_EQ(Probe(path, "stream=codec_name"), "vorbis");
    // The cast carries the row's mode 0 through the enum, so SetOGG meets the unknown mode as
    // well.
    corvane::OGG_Properties p{corvane::OGG_MODE(r.mode), r.kbps, r.quality};
    control.SetOGG(p);
    std::string twin = Rip(corvane::CONVERT_TO_OGG, "twin.ogg");
    EXPECT_EQ(BitRate(twin), r.nominal) << "SetOGG differs";
  }
  // A bitrate whose bits per second do not fit 32 bits changes nothing.
  EXPECT_EQ(
      testutil::Raised([&] { control.SetOGGVals(corvane::Bitrate_Mode, 3000000, 0); }).Number(),
      corvane::ERR_SETTING_OVERFLOW);
  // 3,000,000 kbps would be 3,000,000,000 bits a second, above the signed 32-bit limit of
  // 2,147,483,647. The rip still has the rate of quality 8, so the refused call did not switch to
  // bitrate mode either.
  EXPECT_EQ(BitRate(Rip(corvane::CONVERT_TO_OGG, "kept.ogg")), 256000);
}

TEST_F(Settings, TheOggBitrateRangeIsWhatARipCanTake) {
  int32_t lowest = 0, highest = 0;
  ASSERT_TRUE(control.OGGBitrateRange(lowest, highest));
  // Fatal, because the rates below are built from these two. With lowest above 8, lowest - 1 is
  // still a positive rate, and its refusal is about the range and not about zero.
  ASSERT_GT(lowest, 8);
  ASSERT_GT(highest, lowest);
  // Both ends rip at their nominal rate; a step beyond either is refused by libvorbis.
  for (int32_t kbps : {lowest, highest}) {
    control.SetOGGVals(corvane::Bitrate_Mode, kbps, 0);
    EXPECT_EQ(BitRate(Rip(corvane::CONVERT_TO_OGG, "end.ogg")), kbps * 1000L);
  }
  for (int32_t kbps : {lowest - 1, highest + 1}) {
    // The setter takes a rate outside the range without an error; it is the encoder's start in the
    // rip that fails.
    control.SetOGGVals(corvane::Bitrate_Mode, kbps, 0);
    EXPECT_EQ(harness.Rip(1, corvane::CONVERT_TO_OGG, dir.File("beyond.ogg")),
              "Error 5 Could not init encoder (Track 1)")
        << kbps;
  }
}

TEST_F(Settings, ApeLevelsShowInTheFile) {
  struct Row {
    int32_t level;
    int32_t written;  // as ffprobe names it
  };
  // Never set, the library takes its normal level; 5 and -1 are no levels and keep the last.
  for (const Row& r : {Row{99, 2000}, Row{0, 1000}, Row{1, 2000}, Row{2, 3000}, Row{3, 4000},
                       Row{4, 5000}, Row{5, 5000}, Row{-1, 5000}}) {
    SCOPED_TRACE(r.level);
    // 99 only marks the row in which SetAPE is not called. It has to come first, since no later
    // row could show the level of an untouched control.
    if (r.level != 99) control.SetAPE(r.level);
    std::string path = dir.File("set.ape");
    ASSERT_EQ(harness.Rip(1, corvane::CONVERT_TO_APE, path), "Done");
    // Levels 0 to 4 are written as (level + 1) * 1000, so 3 gives 4000. The refused 5 and -1
    // follow level 4 and so still show its 5000.
    EXPECT_EQ(testutil::ProbeApe(path).level, r.written);
    std::string errors;
    // APE is lossless, so the decoded samples must equal the track byte for byte, where the
    // fixture's Rip compares only the length.
    EXPECT_TRUE(testutil::DecodeWithFfmpeg(path, "s16le", &errors) == disc->Track(1)) << errors;
  }
}

TEST_F(Settings, WmaListsAndChoicesShowInTheFile) {
  std::vector<std::string> codecs = control.WMACodecs();
  // The count and the list must agree before the loop uses positions in one as indexes for the
  // other; the formats of each codec are held to the same rule.
  ASSERT_EQ(int32_t(codecs.size()), control.WMACodecsX());
  ASSERT_GE(codecs.size(), 2u);
  for (size_t i = 0; i < codecs.size(); ++i) {
    EXPECT_EQ(codecs[i], control.WMACodecXVal(int32_t(i)));
    std::vector<std::string> formats = control.WMACodecFormats(int32_t(i));
    ASSERT_EQ(int32_t(formats.size()), control.WMACodecsFormatsX(int32_t(i)));
    for (size_t f = 0; f < formats.size(); ++f)
      EXPECT_EQ(formats[f], control.WMACodecFormatXVal(int32_t(i), int32_t(f)));
  }
  // Just past the last codec the list member answers with an empty list, while the members that
  // return a single text throw for such an index.
  EXPECT_TRUE(control.WMACodecFormats(int32_t(codecs.size())).empty());
  // Outside the lists: the control's own number, the runtime's text kept as the reason.
  for (const std::function<void()>& outside : std::vector<std::function<void()>>{
           [&] { control.WMACodecXVal(int32_t(codecs.size())); },
           [&] { control.WMACodecFormatXVal(0, control.WMACodecsFormatsX(0)); }}) {
    corvane::Error e = testutil::Raised(outside);
    EXPECT_EQ(e.Number(), corvane::ERR_NO_SUCH_CODEC);
    EXPECT_NE(e.Text().find(": Invalid procedure call or argument"), std::string::npos) << e.Text();
  }

  auto index = [&](int32_t codec, const std::string& text) {
    std::vector<std::string> formats = control.WMACodecFormats(codec);
    // Choices are looked up by their text, so the rows do not depend on the order of the lists. A
    // text not found fails here and gives the list's size, an index that SetWMA refuses.
    auto it = std::find(formats.begin(), formats.end(), text);
    EXPECT_NE(it, formats.end()) << text;
    return int32_t(it - formats.begin());
  };
  const int32_t v2 =
      int32_t(std::find(codecs.begin(), codecs.end(), "Windows Media Audio V2") - codecs.begin());
  const int32_t v1 =
      int32_t(std::find(codecs.begin(), codecs.end(), "Windows Media Audio V1") - codecs.begin());
  struct Row {
    int32_t codec;
    std::string format;
    const char* name;
    const char* rate;
    const char* channels;
    long bitrate;
  };
  for (const Row& r : {Row{v1, "64 kbps, 44 kHz, mono CBR", "wmav1", "44100", "1", 64000},
                       Row{v2, "160 kbps, 48 kHz, stereo CBR", "wmav2", "48000", "2", 160000}}) {
    SCOPED_TRACE(r.format);
    corvane::WMA_Properties p{r.codec, index(r.codec, r.format)};
    EXPECT_TRUE(control.SetWMA(p));
    // Indexes outside the lists are refused and the choice stays.
    EXPECT_FALSE(control.SetWMAVals(control.WMACodecsX(), 0));
    EXPECT_FALSE(control.SetWMAVals(r.codec, control.WMACodecsFormatsX(r.codec)));
    EXPECT_FALSE(control.SetWMAVals(-1, 0));
    EXPECT_FALSE(control.SetWMAVals(r.codec, -1));
    std::string path = Rip(corvane::CONVERT_TO_WMA, "set.wma");
    EXPECT_EQ(Probe(path, "stream=codec_name"), r.name);
    EXPECT_EQ(Probe(path, "stream=sample_rate"), r.rate);
    EXPECT_EQ(Probe(path, "stream=channels"), r.channels);
    EXPECT_EQ(BitRate(path), r.bitrate);
  }
  // The accepted path of the scalar setter, with a rate neither row used, so 32,000 cannot be left
  // over from an earlier choice.
  EXPECT_TRUE(control.SetWMAVals(v1, index(v1, "32 kbps, 22 kHz, stereo CBR")));
  EXPECT_EQ(BitRate(Rip(corvane::CONVERT_TO_WMA, "vals.wma")), 32000);
}

TEST_F(Settings, InitStartsOverWithTheEncodersDefaults) {
  control.SetWAVVals(8000, 1, 8);
  control.SetAPE(4);
  // A second Init without a DeInit between: the settings made above must be gone all the same.
  ASSERT_EQ(control.Init(), 0);
  // The test's drive is chosen again after Init, by the letter its device text begins with, so
  // that the rips below read this disc.
  std::vector<std::string> drives = control.GetDevices();
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i][0] == disc->Letter()) control.DeviceIndex(int32_t(i));
  EXPECT_TRUE(FmtOf(Rip(corvane::CONVERT_TO_WAV, "fresh.wav")) ==
              (Fmt{18, 1, 2, 44100, 176400, 4, 16}));
  std::string ape = dir.File("fresh.ape");
  ASSERT_EQ(harness.Rip(1, corvane::CONVERT_TO_APE, ape), "Done");
  // 2000 is the level of a control on which SetAPE was not called; had the 4 survived, it would be
  // 5000.
  EXPECT_EQ(testutil::ProbeApe(ape).level, 2000);
}

}  // namespace corvane
