// The WAV writer: its file layout, its format choices, every codec of the catalogue judged
// by ffprobe and ffmpeg, and its failures (a full disk, the RIFF size limit).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "encoders/EncWAV.h"
#include "encoders/mdlACM.h"
#include "fixtures/EncoderFeeding.h"
#include "fixtures/TestUtil.h"

namespace corvane {

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

// The file as laid out by the writer: RIFF, WAVE, "fmt " of F bytes, "data".
struct Wav {
  uint32_t riffSize = 0, formatSize = 0, dataSize = 0;
  std::vector<uint8_t> format, data;
};

Wav Parse(const std::vector<uint8_t>& b) {
  Wav w;
  EXPECT_GE(b.size(), 28u);
  if (b.size() < 28) return w;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  w.riffSize = Le32(b, 4);
  w.formatSize = Le32(b, 16);
  size_t data = 20 + w.formatSize;
  EXPECT_GE(b.size(), data + 8);
  if (b.size() < data + 8) return w;
  w.format.assign(b.begin() + 20, b.begin() + data);
  EXPECT_EQ(std::string(b.begin() + data, b.begin() + data + 4), "data");
  w.dataSize = Le32(b, data + 4);
  w.data.assign(b.begin() + data + 8, b.end());
  EXPECT_EQ(w.riffSize, b.size() - 8);
  EXPECT_EQ(w.dataSize, w.data.size());
  return w;
}

using testutil::EncoderRun;

// A rip's run: CD audio in the block size the writer asks for, the last block short.
EncoderRun Write(EncWAV& w, const std::string& path, const std::vector<uint8_t>& pcm) {
  EncoderRun r = testutil::RunEncoder(w, path, pcm);
  if (r.init == 0) {
    EXPECT_EQ(r.block, 8000);
  }
  return r;
}

const std::vector<uint8_t>& Music() {
  static const std::vector<uint8_t> music = testutil::MusicPcm(3.0);
  return music;
}
const std::vector<uint8_t>& Speech() {
  static const std::vector<uint8_t> speech =
      testutil::SpeechPcm("The quick brown fox jumps over the lazy dog, twice, and then sleeps.");
  return speech;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Signal to noise of `decoded` against `reference`, in dB, over their common length.
double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
    double d = double(reference[i]) - decoded[i];
    signal += double(reference[i]) * reference[i];
    noise += d * d;
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// ffprobe's codec name, tag, rate and channels of the first audio stream, joined by "|".
std::string ProbeStream(const std::string& path) {
  auto r = testutil::Run(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,codec_tag,sample_rate,channels -of csv=p=0:s='|' " +
      testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

class WavWriter : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
};

}  // namespace

TEST_F(WavWriter, DefaultFormatWritesTheInputByteForByte) {
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 100000 * 4 + 1236);
  EncWAV w;
  EXPECT_EQ(w.Extension(), "wav");
  std::string path = dir_.File("pcm.wav");
  EncoderRun r = Write(w, path, pcm);
  ASSERT_EQ(r.init, 0);
  EXPECT_EQ(r.encode, 0);
  EXPECT_EQ(r.deinit, 0);
  std::vector<uint8_t> file = testutil::ReadFile(path);
  ASSERT_EQ(file.size(), 46 + pcm.size());
  Wav wav = Parse(file);
  EXPECT_EQ(wav.formatSize, 18u);
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  EXPECT_EQ(std::memcmp(wav.format.data(), &cd, 18), 0);
  EXPECT_EQ(wav.riffSize, wav.dataSize + 38);
  EXPECT_TRUE(wav.data == pcm);
  EXPECT_EQ(w.BytesProcessed(), double(pcm.size()));
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "pcm_s16le");
  EXPECT_TRUE(testutil::DecodeWithFfmpeg(path) == pcm);
}

TEST_F(WavWriter, ARunWithoutBlocksIsTheHeaderAlone) {
  EncWAV w;
  std::string path = dir_.File("empty.wav");
  ASSERT_EQ(Write(w, path, {}).init, 0);
  std::vector<uint8_t> file = testutil::ReadFile(path);
  ASSERT_EQ(file.size(), 46u);
  Wav wav = Parse(file);
  EXPECT_EQ(wav.dataSize, 0u);
  EXPECT_EQ(wav.riffSize, 18u + 20);
  EXPECT_EQ(w.BytesProcessed(), 0);
}

// The INFO items of a WAV file as mutagen's RIFF reader walks them: "INAM=...\n" lines.
std::string InfoItems(const std::string& path) {
  const char* script =
      "import sys\n"
      "from mutagen._riff import RiffFile\n"
      "f = RiffFile(open(sys.argv[1], 'rb'))\n"
      "for c in f.root.subchunks():\n"
      "  print(c.id, c.data_size)\n"
      "  if c.id == 'LIST' and c.name == 'INFO':\n"
      "    for i in c.subchunks():\n"
      "      sys.stdout.buffer.write((i.id + '=').encode() + i.read().rstrip(b'\\0') + b'\\n')\n";
  testutil::RunResult r = testutil::Run(testutil::Python() + " -c " + testutil::Quote(script) +
                                        " " + testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output;
}

// ffprobe's tags of the file, "key=value" lines in its order.
std::string ProbedTags(const std::string& path) {
  testutil::RunResult r =
      testutil::Run("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " +
                    testutil::Quote(path));
  EXPECT_EQ(r.status, 0) << r.error;
  return r.output;
}

void SetTags(EncWAV& w) {
  w.Title("Ünïcödé title");
  w.Artist("An Artist");
  w.Album("The Album");
  w.SongYear("2003-05-01");
  w.Genre("Rock");
  w.Comment("odd");
  w.TrackNr("7");
}

constexpr char kTagsByFfprobe[] =
    "TAG:title=Ünïcödé title\nTAG:artist=An Artist\nTAG:album=The Album\n"
    "TAG:date=2003-05-01\nTAG:genre=Rock\nTAG:comment=odd\nTAG:track=7\n";

TEST_F(WavWriter, TagTextsGoIntoAnInfoChunkBehindTheAudio) {
  // 8-bit mono of an odd sample count: the data chunk is odd and owes a pad byte.
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 20000 * 4);
  for (bool tagged : {false, true}) {
    SCOPED_TRACE(tagged ? "tagged" : "untagged");
    EncWAV w;
    w.SetFormatX(44100, 1, 8);
    if (tagged) SetTags(w);
    std::string path = dir_.File("tags.wav");
    int32_t block = 0;
    ASSERT_EQ(w.Init(path, 44100, 2, 16, block), 0);
    ASSERT_EQ(w.Encode(pcm.data(), int32_t(pcm.size() - 4)), 0);  // 19,999 frames, one byte each
    ASSERT_EQ(w.DeInit(), 0);
    std::vector<uint8_t> file = testutil::ReadFile(path);
    const uint32_t data = Le32(file, 42);
    ASSERT_EQ(data % 2, 1u);
    // The header in front of the audio is the untagged one: the same chunks, the same place.
    EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(ProbeStream(path), "pcm_u8|0x0001|44100|1");
    std::string items = InfoItems(path);
    if (!tagged) {
      EXPECT_EQ(file.size(), 46 + data);
      EXPECT_EQ(items, "fmt 18\ndata " + std::to_string(data) + "\n");
      EXPECT_EQ(ProbedTags(path), "");
      continue;
    }
    EXPECT_EQ(file[46 + data], 0) << "pad byte";
    EXPECT_EQ(items, "fmt 18\ndata " + std::to_string(data) +
                         "\nLIST 122\n"
                         "INAM=Ünïcödé title\nIART=An Artist\nIPRD=The Album\nICRD=2003-05-01\n"
                         "IGNR=Rock\nICMT=odd\nITRK=7\n");
    EXPECT_EQ(ProbedTags(path), kTagsByFfprobe);
    EXPECT_EQ(testutil::DecodeWithFfmpeg(path, "u8").size(), data);
  }
}

TEST_F(WavWriter, APipeGetsAHeaderForAnUnknownLengthAndTheTagsBeforeTheAudio) {
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 30000 * 4);
  for (bool tagged : {false, true}) {
    SCOPED_TRACE(tagged ? "tagged" : "untagged");
    EncWAV w;
    if (tagged) SetTags(w);
    EncoderRun r;
    std::vector<uint8_t> stream =
        testutil::ThroughPipe([&](const std::string& path) { r = Write(w, path, pcm); });
    ASSERT_EQ(r.init, 0);
    EXPECT_EQ(r.encode, 0);
    EXPECT_EQ(r.deinit, 0);
    ASSERT_GT(stream.size(), pcm.size());
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(stream, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(stream.begin() + 8, stream.begin() + 16), "WAVEfmt ");
    size_t data = stream.size() - pcm.size() - 8;
    EXPECT_EQ(std::string(stream.begin() + long(data), stream.begin() + long(data) + 4), "data");
    EXPECT_EQ(Le32(stream, data + 4), 0xFFFFFFFFu);
    EXPECT_EQ(data, tagged ? 38u + 8 + 122 : 38u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), stream.begin() + long(data) + 8));
    // ffmpeg reads it from a pipe, as a player at the other end of one would.
    std::string file = dir_.File("stream.wav");
    testutil::WriteFile(file, stream);
    testutil::RunResult decoded = testutil::Run("cat " + testutil::Quote(file) +
                                                " | ffmpeg -nostdin -v error -i - -f s16le -");
    EXPECT_EQ(decoded.error, "");
    EXPECT_TRUE(std::vector<uint8_t>(decoded.output.begin(), decoded.output.end()) == pcm);
    EXPECT_EQ(ProbedTags(file), tagged ? kTagsByFfprobe : "");
  }
}

TEST_F(WavWriter, OggVorbisTagTextsGiveTheLongFormatChunk) {
  struct Row {
    const char* tag;
    bool long_;
  };
  for (const Row& r :
       {Row{"Ogg Vorbis", true}, Row{"OGG VORBIS (mode 2)", true}, Row{"ogg vorbis", true},
        Row{"ogg vorbi", false}, Row{"My Ogg Vorbis", false}}) {
    SCOPED_TRACE(r.tag);
    EncWAV w;  // with a catalogue of its own: an earlier row's length stays in a catalogue
    w.SetFormatACM(r.tag, "44.100 kHz");
    std::string path = dir_.File("ogg.wav");
    ASSERT_EQ(Write(w, path, {}).init, 0);
    Wav wav = Parse(testutil::ReadFile(path));
    EXPECT_EQ(wav.formatSize, r.long_ ? 2822u : 18u);
    ASSERT_GE(wav.format.size(), 6u);
    EXPECT_EQ(Le32(wav.format, 4), 44100u);  // 0x44, 0xAC in its low bytes
    EXPECT_EQ(wav.dataSize, 0u);
  }
}

TEST_F(WavWriter, FormatChoicesTakeEffectAtTheNextRun) {
  struct Row {
    const char* name;
    std::function<void(EncWAV&)> choose;
    WAVEFORMATEX expected;
  };
  const std::vector<Row> rows = {
      {"PCM by values", [](EncWAV& w) { w.SetFormatX(22050, 1, 8); }, MakePCMFormat(22050, 1, 8)},
      {"PCM by texts", [](EncWAV& w) { w.SetFormatACM("PCM", "48.000 kHz, 24 Bit, Stereo"); },
       MakePCMFormat(48000, 2, 24)},
      {"values after texts",
       [](EncWAV& w) {
         w.SetFormatACM("GSM", "8.000 kHz, Mono");
         w.SetFormatX(44100, 1, 16);
       },
       MakePCMFormat(44100, 1, 16)},
      // Nothing found now, the earlier find is used again.
      {"no match",
       [](EncWAV& w) {
         w.SetFormatACM("PCM", "11.025 kHz, 16 Bit, Mono");
         w.SetFormatX(44100, 2, 16);
         w.SetFormatACM("PCM", "no such format");
       },
       MakePCMFormat(11025, 1, 16)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EncWAV w;
    r.choose(w);
    std::string path = dir_.File("choice.wav");
    ASSERT_EQ(
        Write(w, path, std::vector<uint8_t>(Music().begin(), Music().begin() + 44100 * 4)).init, 0);
    Wav wav = Parse(testutil::ReadFile(path));
    ASSERT_EQ(wav.formatSize, 18u);
    EXPECT_EQ(std::memcmp(wav.format.data(), &r.expected, 18), 0);
    EXPECT_NEAR(double(wav.dataSize) / r.expected.nBlockAlign, r.expected.nSamplesPerSec, 1.0);
  }
}

TEST_F(WavWriter, ResampledPcmDecodesWithTheRightRateAndLength) {
  EncWAV w;
  w.SetFormatX(22050, 1, 8);
  std::string path = dir_.File("low.wav");
  EncoderRun r = Write(w, path, Music());
  ASSERT_EQ(r.init, 0);
  EXPECT_EQ(r.deinit, 0);
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "pcm_u8");
  EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), "22050");
  EXPECT_EQ(testutil::Probe(path, "stream=channels"), "1");
  std::string errors;
  std::vector<int16_t> decoded = Samples(testutil::DecodeWithFfmpeg(path, "s16le", &errors));
  EXPECT_EQ(errors, "");
  EXPECT_NEAR(double(decoded.size()), Music().size() / 4 / 2.0, 1.0);
  // ffmpeg's own conversion of the same audio says the same.
  std::string in = dir_.File("in.wav");
  testutil::WriteWav(in, Music());
  auto ref = testutil::Run(
      "ffmpeg -nostdin -v error -i " + testutil::Quote(in) +
      " -ar 22050 -ac 1 -c:a pcm_u8 -f wav - | ffmpeg -nostdin -v error -i - -f s16le -");
  ASSERT_EQ(ref.status, 0) << ref.error;
  std::vector<uint8_t> refBytes(ref.output.begin(), ref.output.end());
  EXPECT_GT(Snr(Samples(refBytes), decoded), 35.0);
}

TEST_F(WavWriter, EveryCodecTagDecodesToItsDuration) {
  // What ffprobe calls each tag's audio (PCM by its sample size).
  const std::map<uint16_t, std::string> names = {{6, "pcm_alaw"},         {7, "pcm_mulaw"},
                                                 {0x11, "adpcm_ima_wav"}, {2, "adpcm_ms"},
                                                 {0x31, "gsm_ms"},        {0x55, "mp3"}};
  const std::map<uint16_t, std::string> pcmNames = {
      {8, "pcm_u8"}, {16, "pcm_s16le"}, {24, "pcm_s24le"}, {32, "pcm_s32le"}};
  // Least signal to noise of audio kept at 44.1 kHz stereo.
  const std::map<uint16_t, double> leastSnr = {{1, 100},   {6, 30}, {7, 30},
                                               {0x11, 25}, {2, 25}, {0x55, 15}};

  auto catalogue = std::make_shared<mdlACM::Catalogue>();
  ASSERT_TRUE(mdlACM::BuildACMListing(*catalogue));
  std::set<std::pair<std::string, std::string>> choices;  // tag name, description
  for (const auto& d : catalogue->Drivers)
    for (const auto& t : d.Tags) {
      ASSERT_FALSE(t.Formats.empty());
      std::string tag = mdlACM::FieldText(t.Details.szFormatTag);
      choices.insert({tag, mdlACM::FieldText(t.Formats.front().Details.szFormat)});
      choices.insert({tag, mdlACM::FieldText(t.Formats.back().Details.szFormat)});
      // The formats a CD rip most likely wants, where the tag has them.
      for (const auto& f : t.Formats)
        if (f.Format.nSamplesPerSec == 44100 && f.Format.nChannels == 2 &&
            f.Format.wBitsPerSample != 8 && t.Details.dwFormatTag != 0x55)
          choices.insert({tag, mdlACM::FieldText(f.Details.szFormat)});
    }
  choices.insert({"MPEG Layer-3", "128 kBit/s, 44,100 Hz, Stereo"});

  for (const auto& [tag, description] : choices) {
    SCOPED_TRACE(tag + ": " + description);
    const std::vector<uint8_t>& pcm = description.rfind("8", 0) == 0 ? Speech() : Music();
    EncWAV w(catalogue);
    w.SetFormatACM(tag, description);
    std::string path = dir_.File("codec.wav");
    EncoderRun r = Write(w, path, pcm);
    ASSERT_EQ(r.init, 0);
    EXPECT_EQ(r.encode, 0);
    EXPECT_EQ(r.deinit, 0);
    Wav wav = Parse(testutil::ReadFile(path));
    ASSERT_GE(wav.format.size(), 18u);
    // The chunk carries the catalogue's record whole.
    EXPECT_EQ(wav.format, catalogue->FoundFormat);
    const uint16_t formatTag = Le16(wav.format, 0), channels = Le16(wav.format, 2),
                   bits = Le16(wav.format, 14);
    const uint32_t rate = Le32(wav.format, 4);
    EXPECT_EQ(wav.formatSize, 18u + Le16(wav.format, 16));
    EXPECT_EQ(w.BytesProcessed(), double(wav.dataSize));

    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", formatTag);
    std::string name = formatTag == 1           ? pcmNames.at(bits)
                       : names.count(formatTag) ? names.at(formatTag)
                                                : "a tag this test does not know";
    EXPECT_EQ(ProbeStream(path),
              name + "|" + hex + "|" + std::to_string(rate) + "|" + std::to_string(channels));

    // Decoded at its own rate: the source's length, give or take one codec block, after
    // the codec's own delay.
    std::string errors;
    std::vector<int16_t> decoded = Samples(testutil::DecodeWithFfmpeg(path, "s16le", &errors));
    EXPECT_EQ(errors, "");
    uint32_t block = 1, delay = 0;
    if (formatTag == 0x11 || formatTag == 2 || formatTag == 0x31) block = Le16(wav.format, 18);
    if (formatTag == 0x55) {
      block = rate >= 32000 ? 1152 : 576;
      delay = Le16(wav.format, 28);
    }
    double frames = double(decoded.size()) / channels;
    double expected = double(pcm.size() / 4) * rate / 44100 + delay;
    EXPECT_GE(frames, expected - 2);
    EXPECT_LE(frames, expected + block + 2);
    if (rate == 44100 && channels == 2 && leastSnr.count(formatTag)) {
      // The codec's delay, where it has one, comes before the audio.
      std::vector<int16_t> aligned(decoded.begin() + std::min<size_t>(decoded.size(), delay * 2),
                                   decoded.end());
      EXPECT_GT(Snr(Samples(pcm), aligned), leastSnr.at(formatTag));
    }
  }
}

TEST_F(WavWriter, BlocksAboveTheCapacityAreRefused) {
  EncWAV w;
  std::string path = dir_.File("big.wav");
  int32_t block = 0;
  ASSERT_EQ(w.Init(path, 44100, 2, 16, block), 0);
  std::vector<uint8_t> zeros(EncWAV::kSourceCapacity + 1, 0);
  EXPECT_EQ(w.Encode(zeros.data(), int32_t(zeros.size())), EncWAV::kBlockTooLarge);
  EXPECT_EQ(w.BytesProcessed(), 0);
  EXPECT_EQ(w.Encode(zeros.data(), EncWAV::kSourceCapacity), 0);
  EXPECT_EQ(w.DeInit(), 0);
  EXPECT_EQ(Parse(testutil::ReadFile(path)).dataSize, uint32_t(EncWAV::kSourceCapacity));
}

TEST_F(WavWriter, FilesAreReplacedAndMissingFoldersRefused) {
  std::string path = dir_.File("again.wav");
  testutil::WriteFile(path, std::vector<uint8_t>(100000, 7));
  EncWAV w;
  ASSERT_EQ(Write(w, path, {}).init, 0);
  EXPECT_EQ(testutil::ReadFile(path).size(), 46u);
  int32_t block = 0;
  EXPECT_EQ(w.Init(dir_.File("no/such/folder.wav"), 44100, 2, 16, block), EncWAV::kFileNotCreated);
  // Nothing was left open: the next run works.
  EXPECT_EQ(Write(w, path, {}).init, 0);
}

TEST_F(WavWriter, FormatsTheManagerCannotMakeFailInit) {
  WAVEFORMATEX odd = MakePCMFormat(44100, 2, 16);
  odd.wFormatTag = 0x1234;
  EncWAV w;
  w.SetFormat(&odd, sizeof odd, "", "");
  std::string path = dir_.File("odd.wav");
  int32_t block = 0;
  EXPECT_EQ(w.Init(path, 44100, 2, 16, block), EncWAV::kCannotConvert);
  EXPECT_FALSE(std::filesystem::exists(path));
  w.SetFormatX(44100, 2, 16);
  EXPECT_EQ(w.Init(path, 44100, 2, 20, block), EncWAV::kCannotConvert);  // no 20-bit input
}

// The process may write files of `bytes` at most; writes past it come back short.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, signal_);
  }

 private:
  rlimit saved_;
  sighandler_t signal_;
};

TEST_F(WavWriter, AFullDiskIsAFailureNotASuccess) {
  const std::vector<uint8_t>& music = Music();  // made before the limit, by a child process
  EncWAV w;
  int32_t block = 0;
  // The audio, written in large pieces: the block whose piece the file takes only in part
  // fails, and so does all after it.
  std::string path = dir_.File("full.wav");
  ASSERT_EQ(w.Init(path, 44100, 2, 16, block), 0);
  {
    FileSizeLimit limit(46 + 20000);
    int32_t failed = -1;
    for (int32_t i = 0; i < 64 && failed < 0; ++i)
      if (w.Encode(music.data(), 8000) != 0) failed = i;
    ASSERT_GT(failed, 0) << "the first blocks are gathered, a later write fails";
    EXPECT_EQ(w.Encode(music.data(), 8000), EncWAV::kWriteFailed);
    EXPECT_EQ(w.DeInit(), EncWAV::kWriteFailed);
  }
  // The header tells what the file holds.
  Wav wav = Parse(testutil::ReadFile(path));
  EXPECT_EQ(wav.dataSize, 20000u);
  EXPECT_EQ(w.BytesProcessed(), 20000);

  // The end of the stream: the padded last block does not fit.
  w.SetFormatACM("IMA ADPCM", "44.100 kHz, 4 Bit, Stereo");
  ASSERT_EQ(w.Init(path, 44100, 2, 16, block), 0);
  EXPECT_EQ(w.Encode(music.data(), 8000 * 3), 0);
  ASSERT_EQ(w.BytesProcessed(), 2 * 2048);  // two whole blocks, the rest carried
  {
    FileSizeLimit limit(48 + 2 * 2048);
    EXPECT_EQ(w.DeInit(), EncWAV::kWriteFailed);
  }
  wav = Parse(testutil::ReadFile(path));
  EXPECT_EQ(wav.dataSize, 2u * 2048);
}

TEST_F(WavWriter, RiffFilesStopShortOfFourGigabytes) {
  // Written to /dev/null, which takes everything: only the writer's count of the file
  // length limits it. Header 46 bytes; the RIFF size field holds file length - 8.
  EncWAV w;
  int32_t block = 0;
  ASSERT_EQ(w.Init("/dev/null", 44100, 2, 16, block), 0);
  std::vector<uint8_t> zeros(EncWAV::kSourceCapacity, 0);
  const uint64_t room = 0xFFFFFFFFull + 8 - 46;
  uint64_t written = 0;
  while (written + zeros.size() <= room) {
    ASSERT_EQ(w.Encode(zeros.data(), int32_t(zeros.size())), 0) << written;
    written += zeros.size();
  }
  uint32_t last = uint32_t(room - written) & ~3u;  // whole sample frames
  EXPECT_EQ(w.Encode(zeros.data(), int32_t(last)), 0);
  EXPECT_EQ(w.Encode(zeros.data(), 4), EncWAV::kFileTooLarge);
  EXPECT_EQ(w.Encode(zeros.data(), 4), EncWAV::kFileTooLarge);
  EXPECT_EQ(w.BytesProcessed(), double(written + last));
  EXPECT_EQ(w.DeInit(), EncWAV::kFileTooLarge);
}

TEST_F(WavWriter, TheHeaderDescribesTheFormatTheRunWasOpenedOn) {
  // A host may choose another format (or header setting) while a run is open; the file
  // still has to describe the audio it holds.
  std::vector<uint8_t> pcm(Music().begin(), Music().begin() + 8000 * 5);
  struct Row {
    const char* name;
    std::function<void(EncWAV&)> change;
    bool header;
  };
  const std::vector<Row> rows = {
      {"codec chosen", [](EncWAV& w) { w.SetFormatACM("IMA ADPCM", "44.100 kHz, 4 Bit, Stereo"); },
       true},
      {"PCM chosen", [](EncWAV& w) { w.SetFormatX(22050, 1, 8); }, true},
      {"header turned on", [](EncWAV& w) { w.WriteWAVHeader(true); }, false},
      {"header turned off", [](EncWAV& w) { w.WriteWAVHeader(false); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EncWAV w;
    w.WriteWAVHeader(r.header);
    std::string path = dir_.File("changed.wav");
    const EncoderRun open = testutil::RunEncoder(w, path, pcm, 2, false);
    ASSERT_EQ(open.init, 0);
    ASSERT_EQ(open.encode, 0);
    r.change(w);
    EXPECT_EQ(w.DeInit(), 0);
    std::vector<uint8_t> file = testutil::ReadFile(path);
    if (!r.header) {
      EXPECT_TRUE(file == pcm);
      continue;
    }
    ASSERT_EQ(file.size(), 46 + pcm.size());
    Wav wav = Parse(file);
    WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
    ASSERT_EQ(wav.formatSize, 18u);
    EXPECT_EQ(std::memcmp(wav.format.data(), &cd, 18), 0);
    EXPECT_TRUE(wav.data == pcm);
    EXPECT_TRUE(testutil::DecodeWithFfmpeg(path) == pcm);
  }
}

}  // namespace corvane
