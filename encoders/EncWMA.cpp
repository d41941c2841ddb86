#include "encoders/EncWMA.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "cdrom/mdlHandles.h"
#include "corvane/CdAudio.h"
#include "corvane/Error.h"
#include "platform/wmf/WideText.h"

namespace corvane {

namespace {

constexpr uint32_t kNameRoom = 255;
constexpr uint16_t kStreamNumber = 1;
constexpr uint32_t kInput = 0;
constexpr uint16_t kFileAttributes = 0;  // attributes of stream 0 belong to the whole file
constexpr int32_t kInvalidArgument = 5;

// A rip without settings: near CD quality at the common WMA rate.
constexpr uint32_t kDefaultBitrate = 128000, kDefaultRate = kCdSampleRate;
constexpr uint16_t kDefaultChannels = kCdChannels;

// Tag texts written, in this order, as string attributes of the file; the optional ones
// only when not empty.
struct AttributeRow {
  const char16_t* name;
  std::string (*text)(const EncWMA&);
  bool optional = false;
};
constexpr AttributeRow kAttributes[] = {
    {u"Author", [](const EncWMA& e) { return e.Artist(); }},
    {u"WM/AlbumTitle", [](const EncWMA& e) { return e.Album(); }},
    {u"Title", [](const EncWMA& e) { return e.Title(); }},
    {u"WM/Year", [](const EncWMA& e) { return e.SongYear(); }},
    {u"WM/TrackNumber", [](const EncWMA& e) { return e.TrackNr(); }},
    {u"WM/Genre", [](const EncWMA& e) { return e.Genre(); }},
    {u"Description", [](const EncWMA& e) { return e.Comment(); }},
    {u"WM/ISRC", [](const EncWMA& e) { return e.ISRC(); }, true},
};

// The runtime writes a name and its NUL into a buffer of blanks; what stands before the
// last NUL, without blanks at either end, is the text. No NUL: the runtime refused.
std::string TextBeforeLastNul(const std::u16string& buffer) {
  size_t end = buffer.rfind(u'\0');
  if (end == std::u16string::npos)
    throw corvane::Error(kInvalidArgument, "Invalid procedure call or argument", "EncWMA");
  std::u16string_view text(buffer.data(), end);
  size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  size_t last = text.find_last_not_of(u' ');
  return Utf8FromWide(text.substr(first, last - first + 1));
}

// A media type in the runtime's size-then-buffer way; null when it cannot be had.
const WM_MEDIA_TYPE* ReadMediaType(IWMMediaProps* props, std::unique_ptr<std::byte[]>& storage) {
  uint32_t size = 0;
  if (!props || FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE))
    return nullptr;
  storage.reset(new std::byte[size]);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.get());
  if (FAILED(props->GetMediaType(type, &size))) return nullptr;
  return type;
}

std::optional<WAVEFORMATEX> WaveOf(const WM_MEDIA_TYPE& type) {
  constexpr uint32_t kShortestWave = 16;  // the record without its cbSize field
  if (!type.pbFormat || type.cbFormat < kShortestWave) return std::nullopt;
  WAVEFORMATEX wave{};
  std::memcpy(&wave, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof wave));
  return wave;
}

uint64_t FromLargeInteger(LargeInteger v) {
  return uint64_t(v.HighPart) << 32 | v.LowPart;
}

// The length of the file on disk; nothing when it cannot be measured. The file stays open
// in `probe` for the next question: opening it by name for every block cost more. A
// destination without a length (a pipe) is let go at once and not asked again (`unknown`):
// held open for reading, a pipe would never tell the rip that its reader has gone.
std::optional<double> FileLength(const std::string& path, FileHandleRec& probe, bool& unknown) {
  if (unknown) return std::nullopt;
  if (probe.Handle == -1) probe = FileOpen(path, GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING);
  if (probe.Handle == -1) return std::nullopt;
  int32_t high = 0;
  SetLastError(ERROR_SUCCESS);
  uint32_t low = SetFilePointer(probe.Handle, 0, &high, FILE_END);
  bool failed = low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS;
  if (failed) {
    FileClose(probe);
    unknown = true;
    return std::nullopt;
  }
  return double(uint64_t(uint32_t(high)) << 32 | low);
}

}  // namespace

EncWMA::EncWMA() {
  if (FAILED(WMCreateProfileManager(profileManager_.Put()))) return;
  codecInfo_ = profileManager_.As<IWMCodecInfo2>(IID_IWMCodecInfo2);
}

EncWMA::~EncWMA() {
  FileClose(sizeProbe_);
}

int32_t EncWMA::CodecsCount() {
  uint32_t count = 0;
  if (!codecInfo_ || FAILED(codecInfo_->GetCodecInfoCount(WMMEDIATYPE_Audio, &count))) return 0;
  return int32_t(count);
}

std::string EncWMA::codecname(int32_t Index) {
  std::u16string buffer(kNameRoom, u' ');
  uint32_t length = kNameRoom;
  if (codecInfo_)
    codecInfo_->GetCodecName(WMMEDIATYPE_Audio, uint32_t(Index), buffer.data(), &length);
  return TextBeforeLastNul(buffer);
}

int32_t EncWMA::CodecFormatCount(int32_t Codec) {
  uint32_t count = 0;
  if (!codecInfo_ ||
      FAILED(codecInfo_->GetCodecFormatCount(WMMEDIATYPE_Audio, uint32_t(Codec), &count)))
    return 0;
  return int32_t(count);
}

std::string EncWMA::CodecFormatName(int32_t Codec, int32_t Format) {
  uint32_t length = 0;
  if (codecInfo_)
    codecInfo_->GetCodecFormatDesc(WMMEDIATYPE_Audio, uint32_t(Codec), uint32_t(Format), nullptr,
                                   nullptr, &length);
  std::u16string buffer(length, u' ');
  if (codecInfo_ && length > 0)
    codecInfo_->GetCodecFormatDesc(WMMEDIATYPE_Audio, uint32_t(Codec), uint32_t(Format), nullptr,
                                   buffer.data(), &length);
  return TextBeforeLastNul(buffer);
}

bool EncWMA::SelectFormat(int32_t Codec, int32_t Format) {
  if (Codec < 0 || Codec >= CodecsCount()) return false;
  int32_t formats = CodecFormatCount(Codec);
  if (formats <= 0 || Format < 0 || Format >= formats) return false;
  codecIndex_ = Codec;
  formatIndex_ = Format;
  return true;
}

bool EncWMA::DefaultFormat(int32_t& Codec, int32_t& Format) {
  if (CodecsCount() < 1) return false;
  // Nearest by channel count first, then sample rate, then bit rate.
  using Distance = std::tuple<bool, uint32_t, uint32_t>;
  std::optional<Distance> best;
  for (int32_t f = 0; f < CodecFormatCount(0); ++f) {
    WMRef<IWMStreamConfig> config;
    uint32_t bitrate = 0;
    if (FAILED(codecInfo_->GetCodecFormat(WMMEDIATYPE_Audio, 0, uint32_t(f), config.Put())) ||
        FAILED(config->GetBitrate(&bitrate)))
      continue;
    std::unique_ptr<std::byte[]> storage;
    const WM_MEDIA_TYPE* type =
        ReadMediaType(config.As<IWMMediaProps>(IID_IWMMediaProps).Get(), storage);
    std::optional<WAVEFORMATEX> wave = type ? WaveOf(*type) : std::nullopt;
    if (!wave) continue;
    auto apart = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    Distance d{wave->nChannels != kDefaultChannels, apart(wave->nSamplesPerSec, kDefaultRate),
               apart(bitrate, kDefaultBitrate)};
    if (!best || d < *best) {
      best = d;
      Codec = 0;
      Format = f;
    }
  }
  return best.has_value();
}

int32_t EncWMA::Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
                     int16_t BitsPerSample, int32_t& BufferSize) {
  // A run still open is completed first: kept, its writer would take this run's audio into
  // the earlier file and leave FileName unwritten.
  if (writer_) DeInit();
  outputPath_ = FileName;
  int32_t codec = codecIndex_, format = formatIndex_;
  if ((codec == -1 || format == -1) && !DefaultFormat(codec, format)) return WMA_NOT_SET_UP;
  int32_t result = OpenWriter(codec, format, FileName, SampleRate, Channels, BitsPerSample);
  if (result != WMA_OK) {
    ReleaseRun();  // nothing of a failed start is kept, so the next Init starts afresh
    return result;
  }
  BytesProcessed_ = 0;
  BufferSize = WMA_BLOCK_SIZE;
  return WMA_OK;
}

int32_t EncWMA::OpenWriter(int32_t Codec, int32_t Format, const std::string& FileName,
                           int32_t SampleRate, int16_t Channels, int16_t BitsPerSample) {
  if (!codecInfo_ || !profileManager_ ||
      FAILED(codecInfo_->GetCodecFormat(WMMEDIATYPE_Audio, uint32_t(Codec), uint32_t(Format),
                                        streamConfig_.Put())))
    return WMA_NOT_SET_UP;
  uint16_t number = 0;
  streamConfig_->GetStreamNumber(&number);
  if (FAILED(streamConfig_->SetStreamNumber(kStreamNumber)) ||
      FAILED(profileManager_->CreateEmptyProfile(WMT_VER_9_0, profile_.Put())) ||
      FAILED(profile_->AddStream(streamConfig_.Get())) ||
      FAILED(WMCreateWriter(nullptr, writer_.Put())) ||
      FAILED(writer_->SetProfile(profile_.Get())) ||
      FAILED(writer_->SetOutputFilename(WideFromUtf8(FileName).c_str())))
    return WMA_NOT_SET_UP;

  sourceFormat_ = MakePCMFormat(uint32_t(SampleRate), uint16_t(Channels), uint16_t(BitsPerSample));
  uint32_t candidates = 0;
  if (FAILED(writer_->GetInputFormatCount(kInput, &candidates))) candidates = 0;
  bool tagged = false;
  for (uint32_t i = 0; i < candidates; ++i) {
    WMRef<IWMInputMediaProps> props;
    if (FAILED(writer_->GetInputFormat(kInput, i, props.Put()))) continue;
    std::unique_ptr<std::byte[]> storage;
    const WM_MEDIA_TYPE* type = ReadMediaType(props.Get(), storage);
    if (!type || !(type->subtype == WMMEDIASUBTYPE_PCM) || !MatchesSource(*type)) continue;
    if (FAILED(props->SetMediaType(type)) || FAILED(writer_->SetInputProps(kInput, props.Get())))
      continue;
    // Once: a second pass would only repeat the same names.
    if (!tagged) WriteAttributes();
    tagged = true;
    if (SUCCEEDED(writer_->BeginWriting())) return WMA_OK;
  }
  return WMA_NOT_SET_UP;
}

bool EncWMA::MatchesSource(const WM_MEDIA_TYPE& Type) const {
  std::optional<WAVEFORMATEX> wave = WaveOf(Type);
  return wave && wave->nSamplesPerSec == sourceFormat_.nSamplesPerSec &&
         wave->nChannels == sourceFormat_.nChannels &&
         wave->wBitsPerSample == sourceFormat_.wBitsPerSample;
}

void EncWMA::WriteAttributes() {
  for (const AttributeRow& row : kAttributes) {
    WMRef<IWMHeaderInfo3> header = writer_.As<IWMHeaderInfo3>(IID_IWMHeaderInfo3);
    if (!header) continue;
    std::u16string value = WideFromUtf8(row.text(*this));
    if (row.optional && value.empty()) continue;
    uint16_t index = 0;
    // Empty texts are written too, as empty strings.
    header->AddAttribute(kFileAttributes, row.name, &index, WMT_TYPE_STRING, 0,
                         reinterpret_cast<const uint8_t*>(value.c_str()),
                         uint32_t(2 * value.size() + 2));
  }
}

int32_t EncWMA::Encode(const uint8_t* Samples, int32_t ByteCount) {
  if (!writer_ || ByteCount < 1) return WMA_NOT_SET_UP;  // no sample of no bytes
  WMRef<INSSBuffer> sample;
  if (FAILED(writer_->AllocateSample(uint32_t(ByteCount), sample.Put()))) return WMA_NOT_SET_UP;
  uint8_t* buffer = nullptr;
  if (FAILED(sample->GetBuffer(&buffer))) return WMA_NOT_SET_UP;
  std::memcpy(buffer, Samples, size_t(ByteCount));
  HRESULT written =
      writer_->WriteSample(kInput, FromLargeInteger(ToLargeInteger(sampleTime_)), 0, sample.Get());
  sampleTime_ += std::trunc(ByteCount / double(sourceFormat_.nAvgBytesPerSec) / 1e-7);
  if (std::optional<double> length = FileLength(outputPath_, sizeProbe_, sizeUnknown_))
    BytesProcessed_ = *length;
  return FAILED(written) ? WMA_REFUSED : WMA_OK;
}

int32_t EncWMA::DeInit() {
  HRESULT ended = writer_ ? writer_->EndWriting() : S_OK;
  ReleaseRun();
  sampleTime_ = 0;
  // A file whose end could not be written is not whole, though the run is over.
  return FAILED(ended) ? WMA_REFUSED : WMA_OK;
}

void EncWMA::ReleaseRun() {
  FileClose(sizeProbe_);
  sizeUnknown_ = false;
  writer_.Reset();
  profile_.Reset();
  streamConfig_.Reset();
}

}  // namespace corvane
