// The compression manager: its drivers, tags and formats, the enumeration filters, and
// conversion streams with their flags and used lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cdrom/mdlHandles.h"
#include "fixtures/TestUtil.h"
#include "platform/acm/Acm.h"

namespace corvane {

namespace {

struct Listed {
  HACMDRIVERID id;
  ACMDRIVERDETAILS details;
};

// Keeps the drivers in the order the manager walks them, which the driver list test relies on. The
// lambda captures nothing so that it can serve as a plain callback; the vector's address travels
// through the instance argument instead.
std::vector<Listed> Drivers() {
  std::vector<Listed> out;
  acmDriverEnum(
      [](HACMDRIVERID id, DWORD_PTR instance, uint32_t) -> BOOL {
        Listed l{id, {}};
        // The size has to be set before the call, because it tells the manager how many bytes of
        // the structure it may fill.
        l.details.cbStruct = sizeof l.details;
        EXPECT_EQ(acmDriverDetailsA(id, &l.details, 0), 0u);
        reinterpret_cast<std::vector<Listed>*>(instance)->push_back(l);
        // A nonzero answer keeps the walk going.
        return 1;
      },
      DWORD_PTR(&out), 0);
  return out;
}

// Answers the first driver with this short name. When there is none, the test is marked as failed
// but goes on with an empty entry, whose id is null.
Listed DriverNamed(const std::string& shortName) {
  for (const Listed& d : Drivers())
    if (shortName == d.details.szShortName) return d;
  ADD_FAILURE() << "no driver " << shortName;
  return {};
}

// One enumerated format, copied out with its driver. The record holds the whole format: the
// 18-byte head and then the cbSize extension bytes.
struct Format {
  std::string driver;  // short name
  uint32_t support;
  std::vector<uint8_t> record;
  std::string description;
  // The reference points into the record, so it lives only as long as this Format does. Copying
  // the result as a WAVEFORMATEX leaves the extension behind; pass the record itself where a
  // codec's extension matters.
  const WAVEFORMATEX& Head() const { return *reinterpret_cast<const WAVEFORMATEX*>(record.data()); }
};

// Every format the manager enumerates with these flags and this filter, all drivers.
std::vector<Format> Enumerate(uint32_t flags, const WAVEFORMATEX& filter,
                              HACMDRIVER had = nullptr) {
  // A null object asks for the largest format of all drivers, so one buffer can take whatever
  // record the walk delivers.
  uint32_t largest = 0;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), 0u);
  std::vector<uint8_t> buffer(largest);
  // The filter goes in through the same buffer that the format details point to. Only the 18-byte
  // head is copied; the rest of the buffer stays zero.
  std::memcpy(buffer.data(), &filter, sizeof filter);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof details;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = largest;
  std::vector<Format> out;
  EXPECT_EQ(acmFormatEnumA(
                had, &details,
                [](HACMDRIVERID id, ACMFORMATDETAILS* d, DWORD_PTR instance, uint32_t) -> BOOL {
                  ACMDRIVERDETAILS driver{};
                  driver.cbStruct = sizeof driver;
                  acmDriverDetailsA(id, &driver, 0);
                  auto bytes = reinterpret_cast<const uint8_t*>(d->pwfx);
                  // Inside the callback cbwfx is the exact size of this record, not the room in
                  // the buffer: with cbSize 32 it is 18 + 32 = 50.
                  EXPECT_EQ(d->cbwfx, sizeof(WAVEFORMATEX) + d->pwfx->cbSize);
                  EXPECT_EQ(d->dwFormatTag, d->pwfx->wFormatTag);
                  // The record's bytes are copied here, so the list does not depend on the
                  // manager's pointer after the callback returns.
                  reinterpret_cast<std::vector<Format>*>(instance)->push_back(
                      {driver.szShortName, driver.fdwSupport,
                       std::vector<uint8_t>(bytes, bytes + d->cbwfx), d->szFormat});
                  return 1;
                },
                DWORD_PTR(&out), flags),
            0u);
  // The caller's filter is back in its buffer.
  EXPECT_EQ(std::memcmp(buffer.data(), &filter, sizeof filter), 0);
  // The callback saw the size of each record, but after the walk the caller's field must hold the
  // full room again.
  EXPECT_EQ(details.cbwfx, largest);
  return out;
}

// With no flags set, no field of the filter limits the walk, so the CD format passed here is only
// a valid filler.
std::vector<Format> All() {
  return Enumerate(0, MakePCMFormat(44100, 2, 16));
}

// The list is enumerated once, on the first call, and is static, so the returned reference stays
// valid for later use. The tag is needed besides the description because codecs share texts:
// "8.000 kHz, 4 Bit, Mono" exists for tags 0x11 and 2. PCM is listed by several drivers, and the
// first match wins.
const Format& Find(const std::string& description, uint16_t tag) {
  static const std::vector<Format> all = All();
  for (const Format& f : all)
    if (f.description == description && f.Head().wFormatTag == tag) return f;
  ADD_FAILURE() << "no format " << description;
  return all.front();
}

// A conversion stream with one prepared header on its own buffers.
class Stream {
 public:
  // Opens the stream and prepares the header for the full size of both buffers. A failure does not
  // stop the test here; callers check Result before converting. The destination is untyped so that
  // both a plain WAVEFORMATEX and the bytes of a longer record can be passed.
  Stream(const WAVEFORMATEX& source, const void* destination, uint32_t sourceSize,
         uint32_t destinationSize)
      : source_(sourceSize), destination_(destinationSize) {
    result_ = acmStreamOpen(&stream_, nullptr, &source,
                            static_cast<const WAVEFORMATEX*>(destination), nullptr, 0, 0, 0);
    if (result_) return;
    header_.cbStruct = sizeof header_;
    header_.pbSrc = source_.data();
    header_.cbSrcLength = sourceSize;
    header_.pbDst = destination_.data();
    header_.cbDstLength = destinationSize;
    result_ = acmStreamPrepareHeader(stream_, &header_, 0);
    // Set only when both the open and the prepare worked, which is what the destructor's cleanup
    // needs.
    prepared_ = result_ == 0;
  }
  ~Stream() {
    if (!prepared_) return;
    // Convert and some tests change the lengths, but unpreparing is refused unless they are the
    // ones the header was prepared with. They are put back from the buffer sizes, and the header
    // is released before its stream is closed.
    header_.cbSrcLength = uint32_t(source_.size());
    header_.cbDstLength = uint32_t(destination_.size());
    EXPECT_EQ(acmStreamUnprepareHeader(stream_, &header_, 0), 0u);
    EXPECT_EQ(acmStreamClose(stream_, 0), 0u);
  }
  MMRESULT Result() const { return result_; }
  HACMSTREAM Handle() const { return stream_; }
  // Gives tests the live header to set lengths themselves. The destructor restores the two lengths
  // but not the buffer pointers, so those must be left alone.
  ACMSTREAMHEADER& Header() { return header_; }

  // Converts these bytes; answers what came out and sets used to what was taken.
  std::vector<uint8_t> Convert(const uint8_t* bytes, size_t count, uint32_t flags,
                               uint32_t* used = nullptr) {
    // The count must not exceed the source size given to the constructor, since nothing here
    // checks it.
    std::memcpy(source_.data(), bytes, count);
    header_.cbSrcLength = uint32_t(count);
    // Each call offers the whole destination buffer again, whatever length an earlier call or test
    // left in the header.
    header_.cbDstLength = uint32_t(destination_.size());
    EXPECT_EQ(acmStreamConvert(stream_, &header_, flags), 0u);
    EXPECT_TRUE(header_.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    if (used) *used = header_.cbSrcLengthUsed;
    // Only the part the conversion reports as written is returned; bytes after it may be left from
    // an earlier call.
    return std::vector<uint8_t>(destination_.begin(),
                                destination_.begin() + header_.cbDstLengthUsed);
  }
  // Feeds everything in the caller's way (whole blocks, carrying the rest), then ends.
  std::vector<uint8_t> ConvertAll(const std::vector<uint8_t>& input, size_t block) {
    // The carried bytes are those the stream has not taken yet, and each round offers them again
    // in front of the next piece. The source buffer must therefore have room for a piece plus the
    // rest. No start flag is sent, so this expects a fresh stream.
    std::vector<uint8_t> out, carried;
    for (size_t at = 0; at < input.size(); at += block) {
      // The last piece may be shorter: 352,800 bytes in steps of 8,000 make 44 full pieces and one
      // of 800.
      carried.insert(carried.end(), input.begin() + at,
                     input.begin() + std::min(input.size(), at + block));
      uint32_t used = 0;
      auto o = Convert(carried.data(), carried.size(), ACM_STREAMCONVERTF_BLOCKALIGN, &used);
      out.insert(out.end(), o.begin(), o.end());
      carried.erase(carried.begin(), carried.begin() + used);
    }
    // One call with the end flag may not be enough, as the output is limited by the destination
    // buffer. The calls go on until one neither takes nor gives anything.
    for (;;) {
      uint32_t used = 0;
      auto o = Convert(carried.data(), carried.size(), ACM_STREAMCONVERTF_END, &used);
      carried.erase(carried.begin(), carried.begin() + used);
      // Both conditions are needed: a call that takes bytes without giving output still moved the
      // stream forward.
      if (o.empty() && !used) break;
      out.insert(out.end(), o.begin(), o.end());
    }
    return out;
  }

 private:
  // The header points into these two buffers, so they must not be resized after the constructor.
  std::vector<uint8_t> source_, destination_;
  HACMSTREAM stream_ = nullptr;
  ACMSTREAMHEADER header_{};
  // The result of the open or, if that worked, of the prepare.
  MMRESULT result_ = 0;
  bool prepared_ = false;
};

// The destination room a stream asks for these source bytes.
uint32_t SizeFor(const WAVEFORMATEX& source, const void* destination, uint32_t bytes) {
  HACMSTREAM s = nullptr;
  uint32_t room = 0;
  EXPECT_EQ(acmStreamOpen(&s, nullptr, &source, static_cast<const WAVEFORMATEX*>(destination),
                          nullptr, 0, 0, 0),
            0u);
  // The source flag says that the given count is source bytes and that the answer is destination
  // room.
  EXPECT_EQ(acmStreamSize(s, bytes, &room, ACM_STREAMSIZEF_SOURCE), 0u);
  acmStreamClose(s, 0);
  return room;
}

// The first bytes of one six-second piece of 16-bit stereo at 44.1 kHz, made once and shared. The
// frame count is cut to an integer before the multiplication by 4, so the result ends on a whole
// frame: 0.5 s gives 22,050 frames or 88,200 bytes. Asking for more than there is gives all of it.
std::vector<uint8_t> Music(double seconds) {
  static const std::vector<uint8_t> music = testutil::MusicPcm(6.0);
  size_t bytes = size_t(seconds * 44100) * 4;
  return std::vector<uint8_t>(music.begin(), music.begin() + std::min(bytes, music.size()));
}

}  // namespace

// Drivers and tags are compared by position, so their order is part of what is tested, with the
// converter first. Each codec driver lists PCM before its own tags.
TEST(AcmDrivers, ListTheConverterThenOneCodecDriverPerFamily) {
  struct Row {
    const char* shortName;
    uint32_t support;
    std::vector<std::pair<uint32_t, std::string>> tags;
  };
  const uint32_t codec = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  const std::vector<Row> expected = {
      {"MS-PCM", ACMDRIVERDETAILS_SUPPORTF_CONVERTER, {{1, "PCM"}}},
      {"G.711", codec, {{1, "PCM"}, {6, "CCITT A-Law"}, {7, "CCITT u-Law"}}},
      {"IMA ADPCM", codec, {{1, "PCM"}, {0x11, "IMA ADPCM"}}},
      {"MS-ADPCM", codec, {{1, "PCM"}, {2, "Microsoft ADPCM"}}},
      {"GSM 6.10", codec, {{1, "PCM"}, {0x31, "GSM 6.10"}}},
      {"MPEG Layer-3", codec, {{1, "PCM"}, {0x55, "MPEG Layer-3"}}},
  };
  std::vector<Listed> drivers = Drivers();
  // The loop indexes both lists with one counter, so a wrong count has to end the test here.
  ASSERT_EQ(drivers.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ACMDRIVERDETAILS& d = drivers[i].details;
    SCOPED_TRACE(expected[i].shortName);
    EXPECT_STREQ(d.szShortName, expected[i].shortName);
    EXPECT_EQ(d.cbStruct, sizeof(ACMDRIVERDETAILS));
    EXPECT_EQ(d.fccType, ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC);
    EXPECT_EQ(d.fdwSupport, expected[i].support);
    EXPECT_EQ(d.cFormatTags, expected[i].tags.size());
    EXPECT_GT(std::strlen(d.szLongName), 0u);
    EXPECT_GT(std::strlen(d.szCopyright), 0u);
    EXPECT_GT(std::strlen(d.szLicensing), 0u);
    EXPECT_GT(std::strlen(d.szFeatures), 0u);
    // Only the converter carries the name the system lists PCM under.
    EXPECT_EQ(std::string(d.szLongName).find("Microsoft PCM") != std::string::npos, i == 0);

    HACMDRIVER had = nullptr;
    ASSERT_EQ(acmDriverOpen(&had, drivers[i].id, 0), 0u);
    std::vector<std::pair<uint32_t, std::string>> tags;
    ACMFORMATTAGDETAILS tag{};
    tag.cbStruct = sizeof tag;
    // Passing the opened driver limits the walk to its own tags; the callback adds them in the
    // order they come.
    EXPECT_EQ(acmFormatTagEnumA(
                  had, &tag,
                  [](HACMDRIVERID, ACMFORMATTAGDETAILS* t, DWORD_PTR instance, uint32_t) -> BOOL {
                    EXPECT_GT(t->cStandardFormats, 0u);
                    reinterpret_cast<decltype(tags)*>(instance)->push_back(
                        {t->dwFormatTag, t->szFormatTag});
                    return 1;
                  },
                  DWORD_PTR(&tags), 0),
              0u);
    EXPECT_EQ(tags, expected[i].tags);
    EXPECT_EQ(acmDriverClose(had, 0), 0u);
    // A handle that was already closed must be refused rather than closed again.
    EXPECT_EQ(acmDriverClose(had, 0), MMSYSERR_INVALHANDLE);
  }
}

TEST(AcmDrivers, DetailsFillOnlyTheRoomGiven) {
  Listed pcm = DriverNamed("MS-PCM");
  ACMDRIVERDETAILS d;
  // The pattern makes any write past the announced size visible.
  std::memset(&d, 0x5A, sizeof d);
  // The size ends exactly where the long name begins, so the short name still fits and the long
  // name does not.
  d.cbStruct = offsetof(ACMDRIVERDETAILS, szLongName);
  ASSERT_EQ(acmDriverDetailsA(pcm.id, &d, 0), 0u);
  EXPECT_EQ(d.cbStruct, offsetof(ACMDRIVERDETAILS, szLongName));
  EXPECT_STREQ(d.szShortName, "MS-PCM");
  EXPECT_EQ(uint8_t(d.szLongName[0]), 0x5A);  // untouched
  EXPECT_EQ(acmDriverDetailsA(nullptr, &d, 0), MMSYSERR_INVALHANDLE);
}

// The first callback answers 1 and then 0, so it runs twice. The second answers nonzero for calls
// 1 and 2 and zero for the third, so it runs three times.
TEST(AcmDrivers, CallbacksThatAnswerZeroStopTheWalk) {
  int calls = 0;
  acmDriverEnum([](HACMDRIVERID, DWORD_PTR c,
                   uint32_t) -> BOOL { return ++*reinterpret_cast<int*>(c) > 1 ? 0 : 1; },
                DWORD_PTR(&calls), 0);
  EXPECT_EQ(calls, 2);
  calls = 0;
  WAVEFORMATEX filter = MakePCMFormat(44100, 2, 16);
  // 64 bytes are enough for the largest format, which is 50 bytes; a smaller buffer would be
  // refused before any callback.
  std::vector<uint8_t> buffer(64);
  std::memcpy(buffer.data(), &filter, sizeof filter);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof details;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = uint32_t(buffer.size());
  acmFormatEnumA(
      nullptr, &details,
      [](HACMDRIVERID, ACMFORMATDETAILS*, DWORD_PTR c, uint32_t) -> BOOL {
        return ++*reinterpret_cast<int*>(c) < 3;
      },
      DWORD_PTR(&calls), 0);
  EXPECT_EQ(calls, 3);
}

// Each size is the 18-byte head plus the codec's extension: none for PCM and G.711, 2 bytes for
// IMA ADPCM and GSM 6.10, 32 for MS-ADPCM and 12 for MPEG Layer-3.
TEST(AcmDrivers, LargestFormatSizes) {
  struct Row {
    const char* driver;
    uint32_t size;
  };
  for (const Row& r : {Row{"MS-PCM", 18}, Row{"G.711", 18}, Row{"IMA ADPCM", 20},
                       Row{"MS-ADPCM", 50}, Row{"GSM 6.10", 20}, Row{"MPEG Layer-3", 30}}) {
    uint32_t size = 0;
    HACMDRIVER had = nullptr;
    ASSERT_EQ(acmDriverOpen(&had, DriverNamed(r.driver).id, 0), 0u);
    EXPECT_EQ(acmMetrics(had, ACM_METRIC_MAX_SIZE_FORMAT, &size), 0u);
    EXPECT_EQ(size, r.size) << r.driver;
    // The same question is asked with the driver's id instead of an open handle; both must give
    // the same answer.
    EXPECT_EQ(acmMetrics(DriverNamed(r.driver).id, ACM_METRIC_MAX_SIZE_FORMAT, &size), 0u);
    EXPECT_EQ(size, r.size) << r.driver;
    acmDriverClose(had, 0);
  }
  uint32_t size = 0;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), 0u);
  // Over all drivers the MS-ADPCM record is the largest.
  EXPECT_EQ(size, 50u);
  // A buffer too small for the largest format is refused, not overrun.
  std::vector<uint8_t> small(20);
  WAVEFORMATEX filter = MakePCMFormat(44100, 2, 16);
  // 20 bytes hold the 18-byte filter, so the refusal comes from the missing room for a 50-byte
  // record.
  std::memcpy(small.data(), &filter, sizeof filter);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof details;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(small.data());
  details.cbwfx = uint32_t(small.size());
  EXPECT_EQ(
      acmFormatEnumA(
          nullptr, &details,
          [](HACMDRIVERID, ACMFORMATDETAILS*, DWORD_PTR, uint32_t) -> BOOL { return 1; }, 0, 0),
      MMSYSERR_INVALPARAM);
}

// Format records against what the formats are known to be in WAV files.
TEST(AcmFormats, RecordsAndDescriptions) {
  struct Row {
    uint16_t tag;
    const char* description;
    // In order: tag, channels, sample rate, bytes per second, block align, bits per sample,
    // cbSize.
    WAVEFORMATEX head;
    std::vector<uint16_t> extension;  // the words after cbSize
  };
  // Byte rates of block codecs are rate times block size over samples per block, cut to an
  // integer: IMA ADPCM at 8,000 Hz gives 8000 * 256 / 505 = 4055. A mono IMA block of 256 bytes
  // has a 4-byte header holding one sample, then two samples per byte: 252 * 2 + 1 = 505. The 417
  // of the MPEG row is 144 * 128000 / 44100, also cut.
  const std::vector<Row> rows = {
      {1, "44.100 kHz, 16 Bit, Stereo", {1, 2, 44100, 176400, 4, 16, 0}, {}},
      {1, "8.000 kHz, 8 Bit, Mono", {1, 1, 8000, 8000, 1, 8, 0}, {}},
      {1, "96.000 kHz, 32 Bit, Stereo", {1, 2, 96000, 768000, 8, 32, 0}, {}},
      {1, "11.025 kHz, 24 Bit, Mono", {1, 1, 11025, 33075, 3, 24, 0}, {}},
      {6, "44.100 kHz, 8 Bit, Stereo", {6, 2, 44100, 88200, 2, 8, 0}, {}},
      {7, "8.000 kHz, 8 Bit, Mono", {7, 1, 8000, 8000, 1, 8, 0}, {}},
      {0x11, "8.000 kHz, 4 Bit, Mono", {0x11, 1, 8000, 4055, 256, 4, 2}, {505}},
      {0x11, "44.100 kHz, 4 Bit, Stereo", {0x11, 2, 44100, 44251, 2048, 4, 2}, {2041}},
      {2,
       "8.000 kHz, 4 Bit, Mono",
       {2, 1, 8000, 4096, 256, 4, 32},
       {500, 7, 256, 0, 512, 0xFF00, 0, 0, 192, 64, 240, 0, 460, 0xFF30, 392, 0xFF18}},
      {0x31, "8.000 kHz, Mono", {0x31, 1, 8000, 1625, 65, 0, 2}, {320}},
      {0x31, "44.100 kHz, Mono", {0x31, 1, 44100, 8957, 65, 0, 2}, {320}},
      // wID 1, fdwFlags 0 (two words), nBlockSize, nFramesPerBlock, nCodecDelay
      {0x55,
       "128 kBit/s, 44,100 Hz, Stereo",
       {0x55, 2, 44100, 16000, 1, 0, 12},
       {1, 0, 0, 417, 1, 1105}},
      {0x55,
       "32 kBit/s, 22,050 Hz, Mono",
       {0x55, 1, 22050, 4000, 1, 0, 12},
       {1, 0, 0, 104, 1, 1105}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.description);
    const Format& f = Find(r.description, r.tag);
    // The size is asserted first because the comparisons below read that many bytes from the
    // record.
    ASSERT_EQ(f.record.size(), 18 + 2 * r.extension.size());
    EXPECT_EQ(std::memcmp(f.record.data(), &r.head, 18), 0);
    // Extension words are stored low byte first: 505 is 0x01F9, so the record holds F9 and then
    // 01.
    for (size_t i = 0; i < r.extension.size(); ++i)
      EXPECT_EQ(f.record[18 + 2 * i] | f.record[19 + 2 * i] << 8, r.extension[i]) << "word " << i;
  }
}

// FFmpeg's own WAV writer, given the same block size, writes the same ADPCM extension.
TEST(AcmFormats, AdpcmExtensionsMatchFfmpegsWavWriter) {
  testutil::TempDir dir;
  for (const Format& f : All()) {
    uint16_t tag = f.Head().wFormatTag;
    if (tag != WAVE_FORMAT_IMA_ADPCM && tag != WAVE_FORMAT_ADPCM) continue;
    SCOPED_TRACE(f.description);
    std::string out = dir.File("ref.wav");
    // Encodes 0.2 s of silence at the format's rate, channels and block size, as only the header
    // matters. The ffmpeg program has to be on the path, and each round overwrites the same file.
    auto r =
        testutil::Run("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=" +
                      std::to_string(f.Head().nSamplesPerSec) +
                      ":cl=" + (f.Head().nChannels == 1 ? "mono" : "stereo") + " -t 0.2 -c:a " +
                      (tag == WAVE_FORMAT_ADPCM ? "adpcm_ms" : "adpcm_ima_wav") + " -block_size " +
                      std::to_string(f.Head().nBlockAlign) + " " + testutil::Quote(out));
    ASSERT_EQ(r.status, 0) << r.error;
    auto bytes = testutil::ReadFile(out);
    // The fmt data starts at byte 20, after the 12-byte RIFF header and the 8-byte chunk header.
    // This check keeps the comparisons inside the file.
    ASSERT_GT(bytes.size(), 20 + f.record.size());
    // fmt chunk at 12: tag, channels, rate (skip the byte rate), align, bits, cbSize, tail.
    const uint8_t* fmt = bytes.data() + 20;
    // The first 8 bytes are compared, then everything from byte 12, so that only the 4-byte byte
    // rate is left out. For a 50-byte MS-ADPCM record the second part is 38 bytes.
    EXPECT_EQ(std::memcmp(fmt, f.record.data(), 8), 0);
    EXPECT_EQ(std::memcmp(fmt + 12, f.record.data() + 12, f.record.size() - 12), 0);
  }
}

TEST(AcmFormats, EnumerationFilters) {
  using Test = std::function<bool(const Format&)>;
  const WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  WAVEFORMATEX ima = Find("44.100 kHz, 4 Bit, Stereo", 0x11).Head();
  WAVEFORMATEX mono22 = MakePCMFormat(22050, 1, 8);
  // Builds a test that asks whether a stream from this source format to the listed one could be
  // opened. The query flag only asks, so no stream handle is passed and nothing needs closing.
  auto canOpen = [](const WAVEFORMATEX& from) {
    return [from](const Format& f) {
      return acmStreamOpen(nullptr, nullptr, &from, &f.Head(), nullptr, 0, 0,
                           ACM_STREAMOPENF_QUERY) == 0;
    };
  };
  auto isPcm = [](const Format& f) { return f.Head().wFormatTag == WAVE_FORMAT_PCM; };
  struct Row {
    const char* name;
    uint32_t flags;
    WAVEFORMATEX filter;
    // Left empty when the filter must list nothing.
    Test each;     // holds for every format listed
    // Zero stands for no fixed number, but at least one format.
    size_t count;  // formats listed
  };
  const size_t all = All().size();
  // Only the fields named by the flags count. The mono22 filter is 22,050 Hz, mono, 8 bits, yet
  // the rate row expects stereo and 16-bit formats of that rate as well. Some tests hold
  // references to locals of this function, so the rows must not outlive it.
  const std::vector<Row> rows = {
      {"all", 0, cd, [](const Format&) { return true; }, all},
      {"tag", ACM_FORMATENUMF_WFORMATTAG, ima,
       [](const Format& f) { return f.Head().wFormatTag == 0x11; }, 8},
      {"channels", ACM_FORMATENUMF_NCHANNELS, mono22,
       [](const Format& f) { return f.Head().nChannels == 1; }, 0},
      {"rate", ACM_FORMATENUMF_NSAMPLESPERSEC, mono22,
       [](const Format& f) { return f.Head().nSamplesPerSec == 22050; }, 0},
      {"bits", ACM_FORMATENUMF_WBITSPERSAMPLE, mono22,
       [](const Format& f) { return f.Head().wBitsPerSample == 8; }, 0},
      {"rate and channels", ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_NCHANNELS, mono22,
       [](const Format& f) { return f.Head().nSamplesPerSec == 22050 && f.Head().nChannels == 1; },
       0},
      // Every format a stream can reach from CD audio, and only those: no codec's PCM.
      {"convert", ACM_FORMATENUMF_CONVERT, cd,
       [&](const Format& f) { return canOpen(cd)(f) && (!isPcm(f) || f.driver == "MS-PCM"); }, 0},
      {"convert from a codec", ACM_FORMATENUMF_CONVERT, ima, nullptr, 0},
      {"suggest", ACM_FORMATENUMF_SUGGEST, cd,
       [&](const Format& f) {
         // PCM is suggested as it is, by the converter.
         bool pcmAsItIs = f.driver == "MS-PCM" && f.Head().wBitsPerSample == 16;
         // A suggestion keeps the source's rate and channels, which is stricter than being
         // convertible.
         return canOpen(cd)(f) && f.Head().nSamplesPerSec == 44100 && f.Head().nChannels == 2 &&
                (!isPcm(f) || pcmAsItIs);
       },
       0},
      {"hardware", ACM_FORMATENUMF_HARDWARE, cd, nullptr, 0},
      {"input", ACM_FORMATENUMF_INPUT, cd, isPcm, 0},
      {"output", ACM_FORMATENUMF_OUTPUT, cd,
       [&](const Format& f) { return !isPcm(f) || f.driver == "MS-PCM"; }, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Format> listed = Enumerate(r.flags, r.filter);
    if (!r.each) {
      EXPECT_TRUE(listed.empty());
      continue;
    }
    if (r.count)
      EXPECT_EQ(listed.size(), r.count);
    else
      EXPECT_GT(listed.size(), 0u);
    // The filter lists exactly the formats of the whole list that pass the test.
    size_t passing = 0;
    for (const Format& f : All()) passing += r.each(f);
    // Equal counts reveal formats that were left out; the loop below reveals ones that should not
    // be there.
    EXPECT_EQ(listed.size(), passing);
    for (const Format& f : listed) EXPECT_TRUE(r.each(f)) << f.driver << ": " << f.description;
  }
}

TEST(AcmStreams, SameFormatPassesBytesThroughAndReportsExactLengths) {
  std::vector<uint8_t> music = Music(1.0);
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  // The destination has room for the 88,200 bytes of whole frames, so it is not what limits the
  // first conversion.
  Stream s(cd, &cd, 88201, 88200);
  ASSERT_EQ(s.Result(), 0u);
  uint32_t used = 0;
  // 88,201 bytes: the odd byte is not a whole sample frame and stays the caller's.
  auto out = s.Convert(music.data(), 88201,
                       ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START, &used);
  EXPECT_EQ(used, 88200u);
  ASSERT_EQ(out.size(), 88200u);
  EXPECT_EQ(std::memcmp(out.data(), music.data(), out.size()), 0);
  // A destination smaller than the source takes only what fits.
  Stream small(cd, &cd, 1000, 100);
  // No block flag is set here; the limit is the room alone, and 100 bytes are exactly 25 frames of
  // 4 bytes.
  out = small.Convert(music.data(), 1000, 0, &used);
  EXPECT_EQ(used, 100u);
  EXPECT_EQ(out, std::vector<uint8_t>(music.begin(), music.begin() + 100));
}

TEST(AcmStreams, SizesOfAOneToOneConversion) {
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  HACMSTREAM s = nullptr;
  ASSERT_EQ(acmStreamOpen(&s, nullptr, &cd, &cd, nullptr, 0, 0, 0), 0u);
  uint32_t size = 0;
  // With the destination flag the question is reversed: how many source bytes fill this much room.
  EXPECT_EQ(acmStreamSize(s, 88200, &size, ACM_STREAMSIZEF_DESTINATION), 0u);
  EXPECT_EQ(size, 88200u);
  EXPECT_EQ(acmStreamSize(s, 8388608, &size, ACM_STREAMSIZEF_SOURCE), 0u);
  EXPECT_EQ(size, 8388608u);
  // Three bytes are less than one 4-byte frame, so there is no size to answer.
  EXPECT_EQ(acmStreamSize(s, 3, &size, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
  // The value 2 is neither of the two direction flags.
  EXPECT_EQ(acmStreamSize(s, 4, &size, 2), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamClose(s, 0), 0u);
  EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamSize(s, 4, &size, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmStreams, SampleSizesConvertExactly) {
  // Known sample values through 8, 16, 24 and 32 bits and back.
  const int16_t samples[] = {0, 1, -1, 256, -256, 32767, -32768, 12345};
  // The eight samples are taken as 16 raw bytes, which the 2-channel formats below read as four
  // stereo frames.
  std::vector<uint8_t> in(reinterpret_cast<const uint8_t*>(samples),
                          reinterpret_cast<const uint8_t*>(samples) + sizeof samples);
  // Both sides run at 8,000 Hz, so no resampling can disturb the exact values.
  WAVEFORMATEX s16 = MakePCMFormat(8000, 2, 16);
  struct Row {
    uint16_t bits;
    std::function<std::vector<uint8_t>(int16_t)> bytes;
  };
  // 8-bit PCM is unsigned with its middle at 128: 12345 is 0x3039, its high byte is 48, and the
  // result is 176. The wider sizes put zero bytes below the sample, so in 24 bits 12345 becomes 00
  // 39 30.
  const std::vector<Row> rows = {
      {8, [](int16_t v) { return std::vector<uint8_t>{uint8_t((v >> 8) + 128)}; }},
      {24,
       [](int16_t v) {
         return std::vector<uint8_t>{0, uint8_t(v), uint8_t(v >> 8)};
       }},
      {32,
       [](int16_t v) {
         return std::vector<uint8_t>{0, 0, uint8_t(v), uint8_t(v >> 8)};
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bits);
    WAVEFORMATEX wide = MakePCMFormat(8000, 2, r.bits);
    // 64 bytes of room are plenty, as the widest output is 8 samples of 4 bytes, or 32 bytes.
    Stream there(s16, &wide, uint32_t(in.size()), 64);
    ASSERT_EQ(there.Result(), 0u);
    auto out = there.ConvertAll(in, in.size());
    std::vector<uint8_t> expected;
    for (int16_t v : samples) {
      auto b = r.bytes(v);
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(out, expected);
    if (r.bits == 8) continue;  // 8 bits lose the low byte
    // Widening only added zero bytes, so the way back must restore the input bit for bit.
    Stream back(wide, &s16, uint32_t(out.size()), 64);
    EXPECT_EQ(back.ConvertAll(out, out.size()), in);
  }
}

TEST(AcmStreams, ResampledLengthsFollowTheRate) {
  std::vector<uint8_t> music = Music(2.0);
  const size_t frames = music.size() / 4;
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  struct Row {
    uint32_t rate;
    uint16_t channels, bits;
  };
  for (const Row& r : {Row{22050, 1, 8}, Row{8000, 1, 16}, Row{48000, 2, 24}, Row{96000, 2, 32},
                       Row{44100, 1, 16}}) {
    SCOPED_TRACE(std::to_string(r.rate) + "/" + std::to_string(r.channels) + "/" +
                 std::to_string(r.bits));
    WAVEFORMATEX to = MakePCMFormat(r.rate, r.channels, r.bits);
    // The destination is as large as the manager asks for 88,200 source bytes. The 8,000-byte
    // pieces fed below leave the source buffer ample space for carried bytes.
    Stream sized(cd, &to, 88200, SizeFor(cd, &to, 88200));
    ASSERT_EQ(sized.Result(), 0u);
    auto out = sized.ConvertAll(music, 8000);
    // Two seconds are 88,200 frames, so 22,050 Hz should give 44,100 frames and 48,000 Hz should
    // give 96,000.
    double expected = double(frames) * r.rate / 44100;
    // Output is counted in frames of the target format. The tolerance of one frame covers the
    // whole run, so rounding must not add up from piece to piece.
    EXPECT_NEAR(double(out.size()) / to.nBlockAlign, expected, 1.0);
  }
}

TEST(AcmStreams, StartResetsTheStream) {
  std::vector<uint8_t> music = Music(0.5);
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  WAVEFORMATEX low = MakePCMFormat(22050, 2, 16);
  Stream s(cd, &low, uint32_t(music.size()), uint32_t(music.size()));
  ASSERT_EQ(s.Result(), 0u);
  auto first = s.Convert(music.data(), music.size(), ACM_STREAMCONVERTF_START);
  auto again = s.Convert(music.data(), music.size(), ACM_STREAMCONVERTF_START);
  auto onward = s.Convert(music.data(), music.size(), 0);  // goes on from the held samples
  // The second run equals the first only if the start flag drops the samples held from the run
  // before it.
  EXPECT_EQ(first, again);
  EXPECT_NE(first, onward);
}

TEST(AcmStreams, WholeBlocksLeaveThePartBlockToTheCaller) {
  // IMA ADPCM at 44.1 kHz stereo: 2,041 sample frames (8,164 bytes) per 2,048-byte block.
  std::vector<uint8_t> music = Music(0.5);
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  const Format& ima = Find("44.100 kHz, 4 Bit, Stereo", 0x11);
  // The whole record is passed, not just its head, because the samples per block are in the
  // extension. The room is four blocks, one more than the first conversion fills.
  Stream s(cd, ima.record.data(), uint32_t(music.size()), 4 * 2048);
  ASSERT_EQ(s.Result(), 0u);
  uint32_t used = 0;
  // 24,592 bytes are offered, which is three blocks' worth and 100 bytes more.
  auto out = s.Convert(music.data(), 3 * 8164 + 100, ACM_STREAMCONVERTF_BLOCKALIGN, &used);
  EXPECT_EQ(used, 3u * 8164);
  EXPECT_EQ(out.size(), 3u * 2048);
  // Less than a block with the end flag and whole blocks: nothing to take.
  out = s.Convert(music.data(), 100, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END, &used);
  EXPECT_EQ(used, 0u);
  EXPECT_TRUE(out.empty());
  // The end flag alone takes the part block and pads it to a whole one.
  out = s.Convert(music.data(), 100, ACM_STREAMCONVERTF_END, &used);
  // The 100 bytes are 25 frames, far fewer than the 2,041 a block holds, yet the output is a full
  // block.
  EXPECT_EQ(used, 100u);
  EXPECT_EQ(out.size(), 2048u);
  // Room for one block only: one block's source is taken.
  s.Convert(music.data(), 0, ACM_STREAMCONVERTF_START);
  // The header is filled by hand because Convert would offer the whole destination buffer.
  ACMSTREAMHEADER& h = s.Header();
  std::memcpy(h.pbSrc, music.data(), 3 * 8164);
  h.cbSrcLength = 3 * 8164;
  h.cbDstLength = 2048;
  ASSERT_EQ(acmStreamConvert(s.Handle(), &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  EXPECT_EQ(h.cbSrcLengthUsed, 8164u);
  EXPECT_EQ(h.cbDstLengthUsed, 2048u);
}

TEST(AcmStreams, HeadersMustBePreparedAndKeepTheirBuffers) {
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  Stream s(cd, &cd, 400, 400);
  ASSERT_EQ(s.Result(), 0u);
  ACMSTREAMHEADER& h = s.Header();
  // The copy has the same buffers and lengths, yet it never went through the prepare call and must
  // be refused.
  ACMSTREAMHEADER other = h;
  EXPECT_EQ(acmStreamConvert(s.Handle(), &other, 0), ACMERR_UNPREPARED);
  h.cbSrcLength = 401;  // more than was prepared
  EXPECT_EQ(acmStreamConvert(s.Handle(), &h, 0), MMSYSERR_INVALPARAM);
  // Restores the prepared length, so that the next call can fail only for its flag.
  h.cbSrcLength = 400;
  EXPECT_EQ(acmStreamConvert(s.Handle(), &h, 0x8), MMSYSERR_INVALFLAG);
  h.cbDstLength = 200;
  // Unpreparing also insists on the prepared lengths. The refused call leaves the header prepared,
  // and the destructor releases it later.
  EXPECT_EQ(acmStreamUnprepareHeader(s.Handle(), &h, 0), MMSYSERR_INVALPARAM);
  h.cbDstLength = 400;
  EXPECT_EQ(acmStreamConvert(nullptr, &h, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmStreams, ConversionsTheManagerCannotMakeAreRefused) {
  WAVEFORMATEX cd = MakePCMFormat(44100, 2, 16);
  WAVEFORMATEX ima = Find("44.100 kHz, 4 Bit, Stereo", 0x11).Head();
  std::vector<uint8_t> imaRecord = Find("44.100 kHz, 4 Bit, Stereo", 0x11).record;
  std::vector<uint8_t> wrongBlock = imaRecord;
  // Byte 18 is the low byte of the samples per block, so 2,041 becomes 2,040 while the block size
  // stays 2,048.
  wrongBlock[18] ^= 1;  // samples per block that do not fit the block
  std::vector<uint8_t> gsmStereo = Find("8.000 kHz, Mono", 0x31).record;
  // Byte 2 is the low byte of the channel count; the rest of the record still describes mono.
  gsmStereo[2] = 2;
  WAVEFORMATEX inconsistent = cd;
  // Two channels of 16 bits need a block align of 4.
  inconsistent.nBlockAlign = 3;
  WAVEFORMATEX unknown = cd;
  unknown.wFormatTag = 0x1234;
  // The G.711 driver lists PCM among its tags, but PCM to PCM is the converter's work, so naming
  // this driver must make the open fail.
  HACMDRIVER g711 = nullptr;
  ASSERT_EQ(acmDriverOpen(&g711, DriverNamed("G.711").id, 0), 0u);
  // The formats are untyped pointers because some rows pass a plain head and others the bytes of a
  // full record.
  struct Row {
    const char* name;
    const void* source;
    const void* destination;
    HACMDRIVER driver;
    const void* filter;
    uint32_t flags;
  };
  WAVEFORMATEX pcm20 = MakePCMFormat(44100, 2, 20), pcm3ch = MakePCMFormat(44100, 3, 16),
               slow = MakePCMFormat(500, 1, 16);
  const std::vector<Row> rows = {
      {"codec to PCM", &ima, &cd, nullptr, nullptr, 0},
      {"20-bit PCM", &cd, &pcm20, nullptr, nullptr, 0},
      {"three channels", &pcm3ch, &cd, nullptr, nullptr, 0},
      {"500 Hz", &cd, &slow, nullptr, nullptr, 0},
      {"inconsistent block align", &inconsistent, &cd, nullptr, nullptr, 0},
      {"unknown tag", &cd, &unknown, nullptr, nullptr, 0},
      {"unlisted codec format", &cd, wrongBlock.data(), nullptr, nullptr, 0},
      {"stereo GSM", &cd, gsmStereo.data(), nullptr, nullptr, 0},
      {"PCM through a codec driver", &cd, &cd, g711, nullptr, 0},
      {"a filter", &cd, &cd, nullptr, &cd, 0},
      {"asynchronous", &cd, &cd, nullptr, nullptr, ACM_STREAMOPENF_ASYNC},
  };
  for (const Row& r : rows) {
    // Starts at null for each row, so the check after the call shows that a refused open hands out
    // no stream.
    HACMSTREAM s = nullptr;
    EXPECT_NE(
        acmStreamOpen(&s, r.driver, static_cast<const WAVEFORMATEX*>(r.source),
                      static_cast<const WAVEFORMATEX*>(r.destination), r.filter, 0, 0, r.flags),
        0u)
        << r.name;
    EXPECT_EQ(s, nullptr) << r.name;
  }
  acmDriverClose(g711, 0);
}

}  // namespace corvane
