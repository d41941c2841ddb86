/*
 * Drives the Windows Media writing interfaces from the codec list to a finished file, then judges
 * the file with ffmpeg's tools and mutagen. The usual path picks a codec format by its
 * description, puts its stream configuration into a profile, gives that to a writer with an input
 * shape, and feeds PCM through BeginWriting, WriteSample and EndWriting. Helpers that return a
 * value report trouble with EXPECT and carry on, so one broken step can show up as several
 * failures. Objects are held in counted references, and calls that hand one out fill it through
 * Put().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "fixtures/TestUtil.h"
#include "fixtures/WMAFormatText.h"
#include "platform/devices/DeviceIo.h"
#include "platform/wmf/WMFormat.h"
#include "platform/wmf/WMRef.h"
#include "platform/wmf/WideText.h"

namespace corvane {

namespace {

// Gives the braced upper-case form of a GUID. That is 38 characters and a terminator, so 40 bytes
// are enough. Data1 to Data3 print as whole numbers, while Data4 prints byte by byte with a dash
// after its second byte.
std::string Text(const GUID& g) {
  char s[40];
  std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                g.Data4[6], g.Data4[7]);
  return s;
}

// The local manager reference ends with this function. The returned reference holds its own count
// on the same object, which therefore lives on.
WMRef<IWMCodecInfo2> CodecInfo() {
  WMRef<IWMProfileManager> manager;
  EXPECT_EQ(WMCreateProfileManager(manager.Put()), S_OK);
  return manager.As<IWMCodecInfo2>(IID_IWMCodecInfo2);
}

// A media type read the runtime's way, kept with its storage.
struct MediaType {
  std::unique_ptr<std::byte[]> storage;
  // Points into storage and is valid only as long as storage is. Moving a MediaType keeps it good,
  // because the heap block itself stays where it is.
  WM_MEDIA_TYPE* type = nullptr;
  // A copy of the fixed part only. The cbSize extra bytes of a codec format have to be read behind
  // type->pbFormat.
  WAVEFORMATEX wave{};
};
// Follows the two-call protocol: a null buffer asks for the size, and a second call fills a buffer
// of that size. In between, a size one byte short must be refused, so each use of this helper
// tests the protocol too.
MediaType Read(IWMMediaProps* props) {
  MediaType m;
  uint32_t size = 0;
  EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
  m.storage.reset(new std::byte[size]);
  m.type = reinterpret_cast<WM_MEDIA_TYPE*>(m.storage.get());
  // A separate variable, so that whatever the refused call does to it, size still holds the right
  // value for the call that counts.
  uint32_t tooSmall = size - 1;
  EXPECT_EQ(props->GetMediaType(m.type, &tooSmall), ASF_E_BUFFERTOOSMALL);
  EXPECT_EQ(props->GetMediaType(m.type, &size), S_OK);
  // The format block lies directly behind the structure in the same buffer, which is why a single
  // allocation serves both.
  EXPECT_EQ(m.type->pbFormat, reinterpret_cast<uint8_t*>(m.type) + sizeof(WM_MEDIA_TYPE));
  std::memcpy(&m.wave, m.type->pbFormat, sizeof m.wave);
  return m;
}

struct Format {
  // Zero-based indexes as IWMCodecInfo2 counts them; format counts within its codec.
  uint32_t codec, format;
};

// A writer set up for one codec format, with the input format `input` (an index into the
// writer's offers) and the attributes given, writing to path.
WMRef<IWMWriter> Writer(Format f, const std::string& path, uint32_t input = 0,
                        const std::vector<std::pair<std::u16string, std::u16string>>& tags = {}) {
  WMRef<IWMProfileManager> manager;
  EXPECT_EQ(WMCreateProfileManager(manager.Put()), S_OK);
  WMRef<IWMCodecInfo2> info = manager.As<IWMCodecInfo2>(IID_IWMCodecInfo2);
  WMRef<IWMStreamConfig> config;
  EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, f.codec, f.format, config.Put()), S_OK);
  // A fresh configuration has stream number 0, which AddStream refuses, so the number must be set
  // first.
  EXPECT_EQ(config->SetStreamNumber(1), S_OK);
  WMRef<IWMProfile> profile;
  EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.Put()), S_OK);
  EXPECT_EQ(profile->AddStream(config.Get()), S_OK);
  WMRef<IWMWriter> writer;
  EXPECT_EQ(WMCreateWriter(nullptr, writer.Put()), S_OK);
  // The profile has to come before the input calls below: a writer without one refuses even to
  // count its input formats.
  EXPECT_EQ(writer->SetProfile(profile.Get()), S_OK);
  EXPECT_EQ(writer->SetOutputFilename(WideFromUtf8(path).c_str()), S_OK);
  WMRef<IWMInputMediaProps> props;
  EXPECT_EQ(writer->GetInputFormat(0, input, props.Put()), S_OK);
  EXPECT_EQ(writer->SetInputProps(0, props.Get()), S_OK);
  WMRef<IWMHeaderInfo3> header = writer.As<IWMHeaderInfo3>(IID_IWMHeaderInfo3);
  // Attributes go in now because the header takes no more of them once BeginWriting has succeeded.
  for (const auto& [name, value] : tags) {
    uint16_t index = 0;
    // The length is in bytes and includes the two-byte terminator: "Title" has 5 units, so it is
    // passed as 2 * 5 + 2 = 12.
    EXPECT_EQ(header->AddAttribute(0, name.c_str(), &index, WMT_TYPE_STRING, 0,
                                   reinterpret_cast<const uint8_t*>(value.c_str()),
                                   uint32_t(2 * value.size() + 2)),
              S_OK);
  }
  return writer;
}

// Writes pcm in samples of `block` bytes stamped by their place in the stream.
void WriteAll(IWMWriter* writer, const std::vector<uint8_t>& pcm, uint32_t bytesPerSecond,
              size_t block = 8192) {
  // ASSERT leaves only this function, which is why it returns void. After a failure here the
  // calling test still goes on to its own checks.
  ASSERT_EQ(writer->BeginWriting(), S_OK);
  for (size_t at = 0; at < pcm.size(); at += block) {
    // The last sample may be shorter: 20000 bytes go out as 8192, 8192 and 3616. Empty pcm writes
    // no sample at all, only the begin and the end.
    uint32_t n = uint32_t(std::min(block, pcm.size() - at));
    WMRef<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(n, sample.Put()), S_OK);
    uint8_t* bytes = nullptr;
    ASSERT_EQ(sample->GetBuffer(&bytes), S_OK);
    std::memcpy(bytes, pcm.data() + at, n);
    // Times are in units of 100 ns, 1e7 to the second. At 176400 bytes per second the sample at
    // byte 8192 is stamped 464399, about 46 ms. bytesPerSecond must therefore match the input
    // shape, or the stamps drift away from the audio.
    ASSERT_EQ(writer->WriteSample(0, uint64_t(at * 1e7 / bytesPerSecond), 0, sample.Get()), S_OK);
  }
  ASSERT_EQ(writer->EndWriting(), S_OK);
}

// Index of the first format of codec 0 with this description.
Format Find(const std::string& description) {
  // Walks the formats in order and compares their text exactly, so a description must match to the
  // last comma. Only codec 0, Windows Media Audio V2, is searched.
  WMRef<IWMCodecInfo2> info = CodecInfo();
  uint32_t count = 0;
  info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count);
  for (uint32_t f = 0; f < count; ++f) {
    WCHAR text[64];
    // Passed by pointer and possibly changed by the call, so it starts at the full buffer size for
    // each format.
    uint32_t room = 64;
    info->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, f, nullptr, text, &room);
    if (Utf8FromWide(text) == description) return {0, f};
  }
  // Marks the test as failed but still returns a usable format, so the caller runs on with the
  // first one.
  ADD_FAILURE() << "no format " << description;
  return {0, 0};
}

// The audio of a file in another PCM shape, made by ffmpeg.
std::vector<uint8_t> Shaped(const std::string& file, uint32_t rate, uint16_t channels,
                            uint16_t bits = 16) {
  testutil::TempDir dir;
  std::string raw = dir.File("shaped.raw");
  // The output is headerless, so the bytes read back are samples and nothing else. A bits value
  // other than 8 gives signed 16-bit little-endian samples; 8 gives unsigned ones.
  testutil::RunResult r =
      testutil::Run("ffmpeg -nostdin -v error -y -i " + testutil::Quote(file) + " -ar " +
                    std::to_string(rate) + " -ac " + std::to_string(channels) + " -f " +
                    (bits == 8 ? "u8 " : "s16le ") + testutil::Quote(raw));
  EXPECT_EQ(r.status, 0) << r.error;
  return testutil::ReadFile(raw);
}

// CD audio in another PCM shape.
std::vector<uint8_t> Shaped(const std::vector<uint8_t>& cd, uint32_t rate, uint16_t channels,
                            uint16_t bits = 16) {
  // Raw bytes do not tell their rate or channel count, so they go through a WAV file, whose header
  // tells ffmpeg what it is converting from.
  testutil::TempDir dir;
  std::string wav = dir.File("cd.wav");
  testutil::WriteWav(wav, cd);
  return Shaped(wav, rate, channels, bits);
}

// How alike two 16-bit mono signals are, sample for sample (1 = the same).
double Likeness(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The sum of products divided by the root of both energies, so loudness drops out: samples {100,
  // -200} against {50, -100} give 25000 / sqrt(50000 * 12500) = 1. The signals are not shifted to
  // find a better fit, so a delay between them lowers the result.
  double ab = 0, aa = 0, bb = 0;
  // Compares only the length both have; a longer tail or an odd last byte is left out.
  for (size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
    double x = int16_t(a[i] | a[i + 1] << 8), y = int16_t(b[i] | b[i + 1] << 8);
    ab += x * y, aa += x * x, bb += y * y;
  }
  // Silence or empty input counts as unlike, which also avoids dividing by zero.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The index of the writer's offer of this PCM shape.
uint32_t Offer(IWMWriter* writer, uint32_t rate, uint16_t channels, uint16_t bits) {
  // Asks the writer for its offers one by one and compares rate, channels and bits. The index
  // found fits the input parameter of Writer, provided that writer is set up for the same codec
  // format. When nothing matches, the test is marked failed and 0, the first offer, is returned.
  uint32_t count = 0;
  writer->GetInputFormatCount(0, &count);
  for (uint32_t i = 0; i < count; ++i) {
    WMRef<IWMInputMediaProps> props;
    writer->GetInputFormat(0, i, props.Put());
    MediaType t = Read(props.Get());
    if (t.wave.nSamplesPerSec == rate && t.wave.nChannels == channels &&
        t.wave.wBitsPerSample == bits)
      return i;
  }
  ADD_FAILURE() << "no offer of " << rate << " Hz, " << channels << " channels, " << bits;
  return 0;
}

// Subtypes made from a wave format tag share one base and carry the tag in their first field:
// 0x161 gives 00000161, and PCM, tag 1, gives 00000001.
TEST(WMRuntime, IdentifiersHaveTheirStandardValues) {
  const std::map<std::string, GUID> ids = {
      {"{73647561-0000-0010-8000-00AA00389B71}", WMMEDIATYPE_Audio},
      {"{00000001-0000-0010-8000-00AA00389B71}", WMMEDIASUBTYPE_PCM},
      {"{AA65E273-B686-4056-91EC-DD768D4DF710}", IID_IWMCodecInfo2},
      {"{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}", IID_IWMHeaderInfo3},
      {"{00000161-0000-0010-8000-00AA00389B71}", WMMEDIASUBTYPE_FromTag(0x161)},
  };
  for (const auto& [text, id] : ids) EXPECT_EQ(Text(id), text);
}

TEST(WMRuntime, CodecInformationAnswersTheRuntimeWay) {
  WMRef<IWMCodecInfo2> info = CodecInfo();
  ASSERT_TRUE(info);
  uint32_t codecs = 0;
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs), S_OK);
  EXPECT_EQ(codecs, 2u);
  // Starts at a value that cannot be right, so a call that succeeds without writing its answer is
  // noticed.
  uint32_t video = 9;
  EXPECT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Video, &video), S_OK);
  EXPECT_EQ(video, 0u);
  // A subtype is not a kind of media, so it is an error, unlike video, which is known but has no
  // codecs.
  EXPECT_EQ(info->GetCodecInfoCount(WMMEDIASUBTYPE_PCM, &video), E_INVALIDARG);

  const char* names[] = {"Windows Media Audio V2", "Windows Media Audio V1"};
  for (uint32_t c = 0; c < codecs; ++c) {
    uint32_t need = 0;
    ASSERT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, c, nullptr, &need), S_OK);
    // Sizes are in characters and count the terminator: "Windows Media Audio V2" has 22, so 23 are
    // needed.
    EXPECT_EQ(need, std::strlen(names[c]) + 1);
    std::u16string buffer(need, u'#');
    uint32_t room = need - 1;
    EXPECT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, c, buffer.data(), &room), ASF_E_BUFFERTOOSMALL);
    room = need;
    ASSERT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, c, buffer.data(), &room), S_OK);
    EXPECT_EQ(Utf8FromWide(buffer.c_str()), names[c]);
  }
  // The codec count is the first index past the end. Besides the error, the caller's buffer must
  // come back unchanged.
  std::u16string untouched(8, u' ');
  uint32_t room = 8;
  EXPECT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, codecs, untouched.data(), &room), E_INVALIDARG);
  EXPECT_EQ(untouched, std::u16string(8, u' '));
  uint32_t formats = 0;
  EXPECT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, codecs, &formats), E_INVALIDARG);
}

// Each description tells what its stream configuration really carries.
TEST(WMRuntime, EveryFormatCarriesWhatItsDescriptionSays) {
  WMRef<IWMCodecInfo2> info = CodecInfo();
  // In codec order, matching the names in the test above: index 0 is V2 with tag 0x161, index 1 is
  // V1 with tag 0x160.
  const uint16_t tags[] = {0x161, 0x160};
  uint32_t codecs = 0;
  info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs);
  for (uint32_t c = 0; c < codecs; ++c) {
    uint32_t formats = 0;
    ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, c, &formats), S_OK);
    ASSERT_GT(formats, 0u);
    for (uint32_t f = 0; f < formats; ++f) {
      WMRef<IWMStreamConfig> config;
      WCHAR text[64];
      uint32_t room = 64;
      ASSERT_EQ(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, c, f, config.Put(), text, &room), S_OK);
      std::string description = Utf8FromWide(text);
      SCOPED_TRACE(description);
      auto described = testutil::ParseWMAFormat(description);
      ASSERT_TRUE(described);
      uint32_t bitrate = 0;
      ASSERT_EQ(config->GetBitrate(&bitrate), S_OK);
      EXPECT_EQ(bitrate, described->bitrate);
      GUID kind{};
      config->GetStreamType(&kind);
      EXPECT_EQ(kind, WMMEDIATYPE_Audio);
      // The interface reference is a temporary that ends with this statement. Read has copied
      // everything into its own storage by then, so type can be used below.
      MediaType type = Read(config.As<IWMMediaProps>(IID_IWMMediaProps).Get());
      EXPECT_EQ(type.type->subtype, WMMEDIASUBTYPE_FromTag(tags[c]));
      EXPECT_EQ(type.type->formattype, WMFORMAT_WaveFormatEx);
      EXPECT_EQ(type.wave.wFormatTag, tags[c]);
      EXPECT_EQ(type.wave.nSamplesPerSec, described->sampleRate);
      EXPECT_EQ(type.wave.nChannels, described->channels);
      // The description speaks of bits and the wave format of bytes: 128000 bits per second must
      // appear as 16000.
      EXPECT_EQ(type.wave.nAvgBytesPerSec, bitrate / 8);
      EXPECT_GT(type.wave.nBlockAlign, 0);
      // cbFormat covers the fixed structure and the codec's extra bytes behind it, so the two
      // length fields must agree.
      EXPECT_EQ(type.type->cbFormat, sizeof(WAVEFORMATEX) + type.wave.cbSize);
      EXPECT_GT(type.wave.cbSize, 0);  // the codec's own flags travel with the format
    }
  }
}

TEST(WMRuntime, ObjectsAreCountedAndAnswerTheirInterfaces) {
  WMRef<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(manager.Put()), S_OK);
  // AddRef and Release return the new count. Put() left one reference, so the pair gives 2 and
  // then 1; the info reference below makes it 2, and the next AddRef 3.
  EXPECT_EQ(manager->AddRef(), 2u);
  EXPECT_EQ(manager->Release(), 1u);
  WMRef<IWMCodecInfo2> info = manager.As<IWMCodecInfo2>(IID_IWMCodecInfo2);
  ASSERT_TRUE(info);
  EXPECT_EQ(manager->AddRef(), 3u);  // the codec information is the same object
  manager->Release();
  // Starts as a non-null pointer, so that the check below shows QueryInterface clearing it when it
  // refuses.
  void* none = &none;
  EXPECT_EQ(manager->QueryInterface(IID_IWMWriter, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  WMRef<IWMProfile> profile;
  EXPECT_EQ(manager->CreateEmptyProfile(0x12345, profile.Put()), E_INVALIDARG);
}

TEST(WMRuntime, AProfileTakesNumberedStreamsOnce) {
  WMRef<IWMProfileManager> manager;
  WMCreateProfileManager(manager.Put());
  WMRef<IWMCodecInfo2> info = manager.As<IWMCodecInfo2>(IID_IWMCodecInfo2);
  WMRef<IWMStreamConfig> config;
  ASSERT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, 0, config.Put()), S_OK);
  // Preset to 9 so that the 0 read back is known to come from the call, not from the variable.
  uint16_t number = 9;
  EXPECT_EQ(config->GetStreamNumber(&number), S_OK);
  EXPECT_EQ(number, 0);
  WMRef<IWMProfile> profile;
  ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.Put()), S_OK);
  EXPECT_EQ(profile->AddStream(config.Get()), E_INVALIDARG);  // no number yet
  // ASF stream numbers end at 63. The refusal leaves the configuration usable, as the next call
  // shows.
  EXPECT_EQ(config->SetStreamNumber(64), E_INVALIDARG);
  ASSERT_EQ(config->SetStreamNumber(1), S_OK);
  EXPECT_EQ(profile->AddStream(config.Get()), S_OK);
  EXPECT_EQ(profile->AddStream(config.Get()), E_INVALIDARG);  // number 1 is taken
  uint32_t streams = 0;
  profile->GetStreamCount(&streams);
  // Of the three AddStream calls one succeeded, and the refused ones must leave nothing behind.
  EXPECT_EQ(streams, 1u);
}

TEST(WMRuntime, TheWriterOffersPcmWithTheStreamsOwnShapeFirst) {
  testutil::TempDir dir;
  WMRef<IWMWriter> writer = Writer(Find("32 kbps, 22 kHz, mono CBR"), dir.File("x.wma"));
  uint32_t count = 0;
  ASSERT_EQ(writer->GetInputFormatCount(0, &count), S_OK);
  EXPECT_EQ(count, 28u);  // seven rates, one or two channels, 8 or 16 bits
  EXPECT_EQ(writer->GetInputFormatCount(1, &count), E_INVALIDARG);
  for (uint32_t i = 0; i < count; ++i) {
    WMRef<IWMInputMediaProps> props;
    ASSERT_EQ(writer->GetInputFormat(0, i, props.Put()), S_OK);
    MediaType t = Read(props.Get());
    EXPECT_EQ(t.type->subtype, WMMEDIASUBTYPE_PCM);
    EXPECT_EQ(t.wave.nBlockAlign, t.wave.nChannels * t.wave.wBitsPerSample / 8);
    // The first offer matters to callers: Writer uses index 0 by default and expects the stream's
    // own rate and channels in 16 bits.
    if (i == 0) {
      EXPECT_EQ(t.wave.nSamplesPerSec, 22050u);
      EXPECT_EQ(t.wave.nChannels, 1);
      EXPECT_EQ(t.wave.wBitsPerSample, 16);
    }
  }
  // A shape it does not offer is refused as input.
  WMRef<IWMInputMediaProps> props;
  ASSERT_EQ(writer->GetInputFormat(0, 0, props.Put()), S_OK);
  MediaType t = Read(props.Get());
  // The plus sign turns each lambda into a plain function pointer, giving the braced list a single
  // element type. The changes are a sample size not on offer, a rate not on offer, and a block
  // size of 7 where 16-bit mono needs 2.
  for (auto change :
       {+[](WAVEFORMATEX& w) { w.wBitsPerSample = 24, w.nBlockAlign = 3; },
        +[](WAVEFORMATEX& w) { w.nSamplesPerSec = 96000, w.nAvgBytesPerSec = 192000; },
        +[](WAVEFORMATEX& w) { w.nBlockAlign = 7; }}) {
    // Each change starts from the unchanged offer, so the refusal can only come from that one
    // change.
    WAVEFORMATEX w = t.wave;
    change(w);
    std::memcpy(t.type->pbFormat, &w, sizeof w);
    // The properties object accepts the altered type; it is SetInputProps that compares it with
    // what the writer offers.
    ASSERT_EQ(props->SetMediaType(t.type), S_OK);
    EXPECT_EQ(writer->SetInputProps(0, props.Get()), ASF_E_BADMEDIATYPE);
  }
}

TEST(WMRuntime, TheWriterKeepsItsOrderOfWork) {
  testutil::TempDir dir;
  WMRef<IWMWriter> bare;
  // This writer has no profile, so it can neither start nor say what input it would take.
  ASSERT_EQ(WMCreateWriter(nullptr, bare.Put()), S_OK);
  EXPECT_EQ(bare->BeginWriting(), NS_E_INVALID_REQUEST);
  uint32_t count = 0;
  EXPECT_EQ(bare->GetInputFormatCount(0, &count), NS_E_INVALID_REQUEST);

  WMRef<IWMWriter> writer = Writer(Find("128 kbps, 44 kHz, stereo CBR"), dir.File("order.wma"));
  WMRef<INSSBuffer> sample;
  // Samples may be allocated before writing begins, though not written. Eight bytes are two frames
  // of 16-bit stereo.
  ASSERT_EQ(writer->AllocateSample(8, sample.Put()), S_OK);
  EXPECT_EQ(writer->WriteSample(0, 0, 0, sample.Get()), NS_E_INVALID_REQUEST);
  WMRef<IWMHeaderInfo3> header = writer.As<IWMHeaderInfo3>(IID_IWMHeaderInfo3);
  uint32_t number = 7;
  EXPECT_EQ(header->AddAttribute(0, u"Count", nullptr, WMT_TYPE_DWORD, 0,
                                 reinterpret_cast<uint8_t*>(&number), 4),
            E_NOTIMPL);
  // "no end" fills exactly 12 bytes, leaving the terminator outside the stated length. A string
  // value must contain its own end.
  EXPECT_EQ(header->AddAttribute(0, u"Title", nullptr, WMT_TYPE_STRING, 0,
                                 reinterpret_cast<const uint8_t*>(u"no end"), 12),
            E_INVALIDARG);

  ASSERT_EQ(writer->BeginWriting(), S_OK);
  // The value is well formed, 4 units and a terminator in 10 bytes, so only the moment of the call
  // can be the reason for the refusal.
  EXPECT_EQ(header->AddAttribute(0, u"Title", nullptr, WMT_TYPE_STRING, 0,
                                 reinterpret_cast<const uint8_t*>(u"late"), 10),
            NS_E_INVALID_REQUEST);
  EXPECT_EQ(writer->WriteSample(0, 1000, 0, sample.Get()), S_OK);
  EXPECT_EQ(writer->WriteSample(0, 999, 0, sample.Get()), E_INVALIDARG);  // time runs forward
  // Six bytes are one and a half 4-byte frames. SetLength knows nothing of frames and accepts
  // them; WriteSample refuses. The stamp 2000 is later than 1000, so time is not the cause.
  EXPECT_EQ(sample->SetLength(6), S_OK);
  EXPECT_EQ(writer->WriteSample(0, 2000, 0, sample.Get()), E_INVALIDARG);  // half a frame
  // The length may shrink below the 8 bytes allocated but not grow beyond them.
  EXPECT_EQ(sample->SetLength(9), E_INVALIDARG);
  EXPECT_EQ(writer->EndWriting(), S_OK);
  EXPECT_EQ(writer->EndWriting(), NS_E_INVALID_REQUEST);
}

// Setting the name succeeds even though its directory is missing; the error appears when
// BeginWriting tries to create the file. The directory is not created on the way.
TEST(WMRuntime, AFileThatCannotBeCreatedFailsBeginWriting) {
  testutil::TempDir dir;
  std::string path = dir.File("missing/x.wma");
  WMRef<IWMWriter> writer = Writer(Find("128 kbps, 44 kHz, stereo CBR"), path);
  EXPECT_EQ(writer->BeginWriting(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A path is a file name and nothing else, whatever it looks like.
TEST(WMRuntime, APathThatLooksLikeAProtocolIsAFile) {
  testutil::TempDir dir;
  std::filesystem::create_directory(dir.File("pipe:1"));
  std::string path = dir.File("pipe:1/out.wma");
  // The temporary writer reference lives until the whole statement ends, so the bare pointer from
  // Get() holds throughout WriteAll. 176400 is 44100 frames of 4 bytes each second.
  WriteAll(Writer(Find("128 kbps, 44 kHz, stereo CBR"), path).Get(), testutil::MusicPcm(0.5),
           176400);
  EXPECT_EQ(testutil::Probe(path, "stream=codec_name"), "wmav2");
}

// Whatever PCM shape it was offered in, the music reaches the file in the stream's shape.
TEST(WMRuntime, TheWriterConvertsAnyOfferedPcmToTheStream) {
  testutil::TempDir dir;
  const std::vector<uint8_t> cd = testutil::MusicPcm(2);
  struct Case {
    const char* format;
    uint32_t rate;  // of the input
    uint16_t channels, bits;
    uint32_t rateOut;
    uint16_t channelsOut;
  };
  // The rows cover halving the rate while mixing down, raising the rate from 8-bit mono to stereo,
  // and input that already has the stream's shape.
  const Case cases[] = {
      {"32 kbps, 22 kHz, mono CBR", 44100, 2, 16, 22050, 1},
      {"128 kbps, 44 kHz, stereo CBR", 11025, 1, 8, 44100, 2},
      {"64 kbps, 48 kHz, stereo CBR", 48000, 2, 16, 48000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string path = dir.File("shaped.wma");
    Format f = Find(c.format);
    // Serves only to look up the input index, which has to be known before the real writer is
    // built. It never begins writing.
    WMRef<IWMWriter> offers = Writer(f, dir.File("offers.wma"));
    uint32_t input = Offer(offers.Get(), c.rate, c.channels, c.bits);
    // The byte rate follows the input, not the stream: 11025 Hz, mono, 8 bits is 11025 bytes per
    // second, while 44100 Hz, stereo, 16 bits is 176400.
    WriteAll(Writer(f, path, input).Get(), Shaped(cd, c.rate, c.channels, c.bits),
             c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(testutil::Probe(path, "stream=sample_rate"), std::to_string(c.rateOut));
    EXPECT_EQ(testutil::Probe(path, "stream=channels"), std::to_string(c.channelsOut));
    std::string decoded = dir.File("decoded.wav");
    // The decoded samples are in the stream's shape, so the WAV header must state that shape for
    // the conversion back to be right.
    testutil::WriteWav(decoded, testutil::DecodeWithFfmpeg(path), c.rateOut, c.channelsOut);
    // Both at the input's rate, mixed to one channel.
    std::vector<uint8_t> back = Shaped(decoded, c.rate, 1);
    std::vector<uint8_t> wanted = Shaped(cd, c.rate, 1);
    // Allows the result to be 64 bytes short, which is 32 samples of 16-bit mono.
    EXPECT_GE(back.size() + 64, wanted.size());
    // Likeness does no aligning, so passing this also means that the music starts at about the
    // right place.
    EXPECT_GT(Likeness(wanted, back), 0.9);
  }
}

// Packets are cut to whole codec blocks, so the file is about as large as its bit rate says:
// beyond the header, each block carries a payload head of 17 bytes.
TEST(WMRuntime, FilesCarryLittleMoreThanTheirBitRate) {
  testutil::TempDir dir;
  const std::vector<uint8_t> cd = testutil::MusicPcm(10);
  struct Case {
    const char* format;
    uint32_t rate;
    uint16_t channels;
  };
  for (const Case& c : {Case{"320 kbps, 48 kHz, stereo CBR", 48000, 2},
                        Case{"192 kbps, 44 kHz, stereo CBR", 44100, 2},
                        Case{"128 kbps, 44 kHz, stereo CBR", 44100, 2},
                        Case{"24 kbps, 8 kHz, mono CBR", 8000, 1}}) {
    SCOPED_TRACE(c.format);
    std::string path = dir.File("rate.wma");
    // The stream's own shape is the first offer.
    WriteAll(Writer(Find(c.format), path, 0).Get(), Shaped(cd, c.rate, c.channels),
             c.rate * c.channels * 2);
    // Duration and bit rate are taken from the finished file, so the limit below fits what was
    // really written, not what was asked for.
    double seconds = std::stod(testutil::Probe(path, "format=duration"));
    double bitrate = std::stod(testutil::Probe(path, "stream=bit_rate"));
    // Allows a tenth above the audio itself and 4096 bytes for the header. At 128000 bits per
    // second and 10 seconds the limit is 16000 * 10 * 1.1 + 4096 = 180096 bytes.
    EXPECT_LT(double(std::filesystem::file_size(path)), bitrate / 8 * seconds * 1.1 + 4096);
  }
}

TEST(WMRuntime, AttributesLandOnceEachWhereReadersLookForThem) {
  testutil::TempDir dir;
  std::string path = dir.File("tags.wma");
  // Title is given twice to see that the later value replaces the earlier one. Description is
  // empty and must still be kept, and the emoji in Author needs a surrogate pair in UTF-16.
  WriteAll(Writer(Find("128 kbps, 44 kHz, stereo CBR"), path, 0,
                  {{u"Title", u"first"},
                   {u"WM/Genre", u"Ambient"},
                   {u"Author", u"Ünïcödé 😀"},
                   {u"Copyright", u"(c) 2002"},
                   {u"Description", u""},
                   {u"Rating", u"5"},
                   {u"Title", u"second"}})
               .Get(),
           testutil::MusicPcm(0.5), 176400);
  // The script first prints the tags as mutagen merges them, so a value stored in two places would
  // show up twice. It then parses the content description object alone into a small class of its
  // own, to show which names were stored there.
  testutil::RunResult r =
      testutil::Run(testutil::Python() +
                    " -c 'import sys; from mutagen.asf import ASF\n"
                    "from mutagen.asf._objects import ContentDescriptionObject as C\n"
                    "f = ASF(sys.argv[1])\n"
                    "for k, vs in sorted(f.tags.items()):\n"
                    "  for v in vs: print(k + \"=\" + str(v))\n"
                    "class T: _tags = {}\n"
                    "C().parse(T, f._header.get_child(C.GUID).data)\n"
                    "print(\"content:\" + \",\".join(k for k, v in T._tags[C.GUID]))' " +
                    testutil::Quote(path));
  ASSERT_EQ(r.status, 0) << r.error;
  std::string seen;  // all but the writer's note of its own version
  std::istringstream lines(r.output);
  // rfind with position 0 matches only at the start of the line, so it works as a prefix test.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("WM/EncodingSettings=", 0) != 0) seen += line + "\n";
  // The lines come sorted by name. WM/Genre is missing from the content line because that object
  // has room for just the five fixed fields.
  EXPECT_EQ(seen,
            "Author=Ünïcödé 😀\n"
            "Copyright=(c) 2002\n"
            "Description=\n"
            "Rating=5\n"
            "Title=second\n"
            "WM/Genre=Ambient\n"
            "content:Title,Author,Copyright,Description,Rating\n");
}

TEST(WMRuntime, AFileWithoutAttributesIsWhole) {
  testutil::TempDir dir;
  std::string path = dir.File("plain.wma");
  WriteAll(Writer(Find("64 kbps, 44 kHz, mono CBR"), path, 0).Get(),
           Shaped(testutil::MusicPcm(1.5), 44100, 1), 44100 * 2);
  std::string errors;
  // Some audio must come out and the decoder must have nothing to complain about; either alone
  // would let a damaged file pass.
  EXPECT_FALSE(testutil::DecodeWithFfmpeg(path, "s16le", &errors).empty());
  EXPECT_EQ(errors, "");
  EXPECT_NEAR(std::stod(testutil::Probe(path, "format=duration")), 1.5, 0.1);
}

}  // namespace

}  // namespace corvane
