/*
 * Writes one audio stream to a file, moving from Setting through Writing to Ended. While Setting,
 * SetProfile fixes the stream and clears the chosen input, so SetInputProps has to follow it; the
 * file name and attributes can be given at any point in that state. BeginWriting hands the
 * collected settings to file_, WriteSample passes sample bytes to it, and EndWriting closes it.
 * The first failed write is kept in failure_, which then answers later writes and EndWriting.
 */
#include "platform/wmf/WMWriter.h"

#include <algorithm>

#include "platform/wmf/NSSBuffer.h"
#include "platform/wmf/WMInputMediaProps.h"
#include "platform/wmf/WMMediaTypeRecord.h"
#include "platform/wmf/WideText.h"

namespace corvane {

namespace platform::wmf {

namespace {

// The PCM the writer takes; it resamples and mixes to the stream's shape.
constexpr uint32_t kInputRates[] = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
constexpr uint16_t kInputChannels[] = {2, 1};
constexpr uint16_t kInputBits[] = {16, 8};

// The format tag and cbSize are not compared here; SetInputProps checks the tag itself.
bool Offered(const std::vector<WAVEFORMATEX>& formats, const WAVEFORMATEX& w) {
  return std::any_of(formats.begin(), formats.end(), [&](const WAVEFORMATEX& f) {
    return f.nSamplesPerSec == w.nSamplesPerSec && f.nChannels == w.nChannels &&
           f.wBitsPerSample == w.wBitsPerSample && f.nBlockAlign == w.nBlockAlign &&
           f.nAvgBytesPerSec == w.nAvgBytesPerSec;
  });
}

// For 44100 Hz, 2 channels and 16 bits, a block is 2 * 16 / 8 = 4 bytes and a second is 44100 * 4
// = 176400 bytes.
WAVEFORMATEX Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.nBlockAlign = uint16_t(channels * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  w.wBitsPerSample = bits;
  return w;
}

}  // namespace

WMWriter::~WMWriter() {
  // A writer released in the middle of writing still closes its file, though the result is lost.
  // After EndWriting the state is Ended, so there is no second Close.
  if (state_ == State::Writing) file_.Close();
}

HRESULT WMWriter::QueryInterface(const GUID& riid, void** ppv) {
  return AnswerFrom(riid, ppv,
                    {{IID_IUnknown, static_cast<IWMWriter*>(this)},
                     {IID_IWMWriter, static_cast<IWMWriter*>(this)},
                     {IID_IWMHeaderInfo3, static_cast<IWMHeaderInfo3*>(this)}});
}

// Format 0 is the stream's own rate and channels at 16 bits. The rest follow with 16 bits before
// 8, stereo before mono and high rates before low, leaving out what is already listed. A 44100 Hz
// stereo stream gets 2 * 2 * 7 = 28 formats; a stereo stream at a rate outside the table gets 29.
// The list is rebuilt in the same order on each call, so an index keeps its meaning until the
// stream changes.
std::vector<WAVEFORMATEX> WMWriter::InputFormats() const {
  std::vector<WAVEFORMATEX> formats;
  if (!stream_) return formats;
  formats.push_back(Pcm(stream_->sampleRate, stream_->channels, 16));
  for (uint16_t bits : kInputBits)
    for (uint16_t channels : kInputChannels)
      for (uint32_t rate : kInputRates)
        if (!Offered(formats, Pcm(rate, channels, bits)))
          formats.push_back(Pcm(rate, channels, bits));
  return formats;
}

HRESULT WMWriter::SetProfile(IWMProfile* pProfile) {
  if (state_ != State::Setting) return NS_E_INVALID_REQUEST;
  if (!pProfile) return E_POINTER;
  uint32_t count = 0;
  if (HRESULT hr = pProfile->GetStreamCount(&count); FAILED(hr)) return hr;
  if (count != 1) return E_INVALIDARG;  // one audio stream is what this writer writes
  WMRef<IWMStreamConfig> config;
  if (HRESULT hr = pProfile->GetStream(0, config.Put()); FAILED(hr)) return hr;
  uint32_t bitrate = 0;
  if (HRESULT hr = config->GetBitrate(&bitrate); FAILED(hr)) return hr;
  // This is empty when the object has no such interface, and Read answers the null with E_POINTER.
  WMRef<IWMMediaProps> props = config.As<IWMMediaProps>(IID_IWMMediaProps);
  WMMediaTypeRecord type;
  if (HRESULT hr = WMMediaTypeRecord::Read(props.Get(), &type); FAILED(hr)) return hr;
  std::optional<WAVEFORMATEX> wave = type.Wave();
  const WMACodecRow* codec = wave ? WMACodecByTag(wave->wFormatTag) : nullptr;
  if (!codec) return ASF_E_BADMEDIATYPE;
  // Members change only from here on, so a refused profile leaves the earlier stream and input in
  // place. The stream's values are copied, and BeginWriting works from these copies.
  stream_ = Stream{codec, bitrate, wave->nSamplesPerSec, wave->nChannels};
  profile_ = WMRef<IWMProfile>::Share(pProfile);
  input_.reset();  // chosen for the stream that was
  return S_OK;
}

HRESULT WMWriter::SetOutputFilename(const WCHAR* pwszFilename) {
  if (state_ != State::Setting) return NS_E_INVALID_REQUEST;
  if (!pwszFilename) return E_POINTER;
  if (!*pwszFilename) return E_INVALIDARG;
  path_ = Utf8FromWide(pwszFilename);
  return S_OK;
}

HRESULT WMWriter::GetInputCount(uint32_t* pcInputs) {
  if (!pcInputs) return E_POINTER;
  // The input exists only once a profile has described the stream, so asking before SetProfile is
  // an error and not a count of 0.
  if (!stream_) return NS_E_INVALID_REQUEST;
  *pcInputs = 1;
  return S_OK;
}

HRESULT WMWriter::GetInputFormatCount(uint32_t dwInputNumber, uint32_t* pcFormats) {
  if (!pcFormats) return E_POINTER;
  if (!stream_) return NS_E_INVALID_REQUEST;
  if (dwInputNumber != 0) return E_INVALIDARG;
  *pcFormats = uint32_t(InputFormats().size());
  return S_OK;
}

HRESULT WMWriter::GetInputFormat(uint32_t dwInputNumber, uint32_t dwFormatNumber,
                                 IWMInputMediaProps** pProps) {
  if (!pProps) return E_POINTER;
  *pProps = nullptr;
  if (!stream_) return NS_E_INVALID_REQUEST;
  std::vector<WAVEFORMATEX> formats = InputFormats();
  if (dwInputNumber != 0 || dwFormatNumber >= formats.size()) return E_INVALIDARG;
  *pProps = WMInputMediaProps::Create(
      WMMediaTypeRecord::Audio(WMMEDIASUBTYPE_PCM, formats[dwFormatNumber], {}, true));
  return S_OK;
}

HRESULT WMWriter::SetInputProps(uint32_t dwInputNumber, IWMInputMediaProps* pInput) {
  if (state_ != State::Setting || !stream_) return NS_E_INVALID_REQUEST;
  if (dwInputNumber != 0) return E_INVALIDARG;
  if (!pInput) return E_POINTER;
  WMMediaTypeRecord type;
  if (HRESULT hr = WMMediaTypeRecord::Read(pInput, &type); FAILED(hr)) return hr;
  std::optional<WAVEFORMATEX> wave = type.Wave();
  // The format is compared by value with the list GetInputFormat draws on, so it does not matter
  // which object brings it.
  if (!(type.SubType() == WMMEDIASUBTYPE_PCM) || !wave || wave->wFormatTag != WAVE_FORMAT_PCM ||
      !Offered(InputFormats(), *wave))
    return ASF_E_BADMEDIATYPE;
  // Only the wave header is kept, so later changes to pInput have no effect on the writer.
  input_ = *wave;
  return S_OK;
}

HRESULT WMWriter::AddAttribute(uint16_t wStreamNum, const WCHAR* pszName, uint16_t* pwIndex,
                               WMT_ATTR_DATATYPE Type, uint16_t wLangIndex, const uint8_t* pValue,
                               uint32_t dwLength) {
  if (state_ != State::Setting) return NS_E_INVALID_REQUEST;
  if (!pszName || (!pValue && dwLength > 0)) return E_POINTER;
  if (wStreamNum != 0 || wLangIndex != 0 || !*pszName) return E_INVALIDARG;
  if (Type != WMT_TYPE_STRING) return E_NOTIMPL;  // the file holds text attributes only
  // dwLength counts bytes and includes the closing NUL: "Hi" arrives as 6 bytes, becomes 3 units
  // and is cut to 2 below.
  if (dwLength < 2 || dwLength % 2 != 0) return E_INVALIDARG;
  std::u16string value(dwLength / 2, u'\0');
  // Copied as bytes, since pValue need not be aligned for 16-bit units.
  std::copy_n(pValue, dwLength, reinterpret_cast<uint8_t*>(value.data()));
  if (value.back() != 0) return E_INVALIDARG;
  // The text ends at its first NUL, so anything after an inner one is dropped.
  value.resize(std::char_traits<char16_t>::length(value.c_str()));
  std::string name = Utf8FromWide(pszName);
  // A name given again takes the new value, as the file keeps one value per name.
  auto same = std::find_if(attributes_.begin(), attributes_.end(),
                           [&](const AsfAttribute& a) { return a.name == name; });
  // Inserting can move the vector's storage, so the iterator is taken from insert's result. A name
  // already present keeps its place and with it the index reported below.
  if (same == attributes_.end()) same = attributes_.insert(attributes_.end(), {name, {}});
  same->value = Utf8FromWide(value);
  if (pwIndex) *pwIndex = uint16_t(same - attributes_.begin());
  return S_OK;
}

HRESULT WMWriter::BeginWriting() {
  if (state_ != State::Setting || !stream_ || !input_ || path_.empty()) return NS_E_INVALID_REQUEST;
  AsfAudioSetup setup;
  setup.path = path_;
  setup.encoder = stream_->codec->encoder;
  setup.bitrate = stream_->bitrate;
  setup.sampleRate = stream_->sampleRate;
  setup.channels = stream_->channels;
  setup.input = *input_;
  setup.attributes = attributes_;
  // When Open fails the state stays at Setting, so the settings can be changed and BeginWriting
  // called again.
  if (HRESULT hr = file_.Open(setup); FAILED(hr)) return hr;
  state_ = State::Writing;
  return S_OK;
}

HRESULT WMWriter::EndWriting() {
  if (state_ != State::Writing) return NS_E_INVALID_REQUEST;
  // Set before Close, so the writer has ended even if Close fails, and the destructor will not
  // close the file again.
  state_ = State::Ended;
  HRESULT hr = file_.Close();
  // An earlier write failure is reported ahead of the result of Close.
  return FAILED(failure_) ? failure_ : hr;
}

HRESULT WMWriter::AllocateSample(uint32_t dwSampleSize, INSSBuffer** ppSample) {
  return NSSBuffer::Create(dwSampleSize, ppSample);
}

HRESULT WMWriter::WriteSample(uint32_t dwInputNum, uint64_t cnsSampleTime, uint32_t,
                              INSSBuffer* pSample) {
  if (state_ != State::Writing) return NS_E_INVALID_REQUEST;
  if (dwInputNum != 0) return E_INVALIDARG;
  if (!pSample) return E_POINTER;
  if (FAILED(failure_)) return failure_;
  // An equal time is accepted. The time is checked for order only and is not passed to file_.
  if (cnsSampleTime < lastSampleTime_) return E_INVALIDARG;  // time runs one way
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (HRESULT hr = pSample->GetBufferAndLength(&bytes, &length); FAILED(hr)) return hr;
  // Samples must hold whole blocks: with 4-byte blocks 4096 bytes pass and 4098 are refused. Such
  // a refusal is not kept in failure_, so writing can go on with a corrected sample.
  if (length % input_->nBlockAlign != 0) return E_INVALIDARG;
  if (HRESULT hr = file_.Write(bytes, length); FAILED(hr)) {
    failure_ = hr;
    return hr;
  }
  // Moved on only after a successful write, so a refused sample does not shift the limit for the
  // next one.
  lastSampleTime_ = cnsSampleTime;
  return S_OK;
}

}  // namespace platform::wmf

}  // namespace corvane
