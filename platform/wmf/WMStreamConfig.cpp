/*
 * Represents one audio stream as a number, a bit rate and a media type, answering both as a stream
 * configuration and as media properties. Create fills it from a codec table row and leaves the
 * number at 0, to be set by SetStreamNumber before the stream joins a profile. CopyOf reads
 * another configuration through its interfaces, so the source can be of any class, and this is how
 * a profile gets its own streams.
 */
#include "platform/wmf/WMStreamConfig.h"

#include "platform/wmf/AsfAudioFile.h"

namespace corvane {

namespace platform::wmf {

namespace {
constexpr uint16_t kHighestStreamNumber = 63;
}

WMStreamConfig::WMStreamConfig(uint32_t bitrate, WMMediaTypeRecord type)
    : bitrate_(bitrate), type_(std::move(type)) {}

HRESULT WMStreamConfig::Create(const WMACodecRow& codec, const WMAFormatRow& format,
                               IWMStreamConfig** ppConfig) {
  if (!ppConfig) return E_POINTER;
  *ppConfig = nullptr;
  AsfCodecFacts facts;
  // The block size and codec data come from the encoder, so a format it cannot describe fails here
  // and no stream is made.
  HRESULT hr = AsfAudioFile::Describe(codec.encoder, format.bitrate, format.sampleRate,
                                      format.channels, &facts);
  if (FAILED(hr)) return hr;
  WAVEFORMATEX wave{};
  wave.wFormatTag = codec.formatTag;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.sampleRate;
  // Bits to bytes: 128000 bits a second become 16000.
  wave.nAvgBytesPerSec = format.bitrate / 8;
  wave.nBlockAlign = facts.blockAlign;
  wave.wBitsPerSample = 16;
  // Samples are marked as not of fixed size, which makes lSampleSize 0. Audio also sets cbSize
  // from the length of codecData, so it is not filled in above.
  auto type = WMMediaTypeRecord::Audio(WMMEDIASUBTYPE_FromTag(codec.formatTag), wave,
                                       facts.codecData, false);
  *ppConfig = new WMStreamConfig(format.bitrate, std::move(type));
  return S_OK;
}

HRESULT WMStreamConfig::CopyOf(IWMStreamConfig* source, IWMStreamConfig** ppConfig) {
  if (!source || !ppConfig) return E_POINTER;
  *ppConfig = nullptr;
  GUID kind{};
  uint16_t number = 0;
  uint32_t bitrate = 0;
  HRESULT hr;
  if (FAILED(hr = source->GetStreamType(&kind)) || FAILED(hr = source->GetStreamNumber(&number)) ||
      FAILED(hr = source->GetBitrate(&bitrate)))
    return hr;
  // The kind is checked before the media type is read, so a stream of another kind is refused
  // early.
  if (!(kind == WMMEDIATYPE_Audio)) return ASF_E_BADMEDIATYPE;
  void* answer = nullptr;
  if (FAILED(hr = source->QueryInterface(IID_IWMMediaProps, &answer))) return hr;
  auto* props = static_cast<IWMMediaProps*>(answer);
  WMMediaTypeRecord type;
  hr = WMMediaTypeRecord::Read(props, &type);
  // Read has copied what it needs, so the reference from QueryInterface is given back before the
  // result is looked at, on success and failure alike.
  props->Release();
  if (FAILED(hr)) return hr;
  auto* copy = new WMStreamConfig(bitrate, std::move(type));
  // Written directly because SetStreamNumber refuses 0, which is what a source without a number
  // reports.
  copy->number_ = number;
  *ppConfig = copy;
  return S_OK;
}

HRESULT WMStreamConfig::QueryInterface(const GUID& riid, void** ppv) {
  // The object has two interface bases with separate addresses, so each answer carries its own
  // cast, and IUnknown goes through IWMStreamConfig every time.
  return AnswerFrom(riid, ppv,
                    {{IID_IUnknown, static_cast<IWMStreamConfig*>(this)},
                     {IID_IWMStreamConfig, static_cast<IWMStreamConfig*>(this)},
                     {IID_IWMMediaProps, static_cast<IWMMediaProps*>(this)}});
}

HRESULT WMStreamConfig::GetStreamType(GUID* pguidStreamType) {
  if (!pguidStreamType) return E_POINTER;
  *pguidStreamType = type_.MajorType();
  return S_OK;
}

HRESULT WMStreamConfig::GetStreamNumber(uint16_t* pwStreamNum) {
  if (!pwStreamNum) return E_POINTER;
  *pwStreamNum = number_;
  return S_OK;
}

HRESULT WMStreamConfig::SetStreamNumber(uint16_t wStreamNum) {
  if (wStreamNum < 1 || wStreamNum > kHighestStreamNumber) return E_INVALIDARG;
  number_ = wStreamNum;
  return S_OK;
}

HRESULT WMStreamConfig::GetBitrate(uint32_t* pdwBitrate) {
  if (!pdwBitrate) return E_POINTER;
  *pdwBitrate = bitrate_;
  return S_OK;
}

HRESULT WMStreamConfig::GetType(GUID* pguidType) {
  return GetStreamType(pguidType);
}

HRESULT WMStreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, uint32_t* pcbType) {
  return type_.Get(pType, pcbType);
}

HRESULT WMStreamConfig::SetMediaType(const WM_MEDIA_TYPE* pType) {
  // The new type is built and judged aside, so a refused one leaves the stream's type as it was.
  // The tag in the wave header and the subtype must name the same codec. The bit rate is not
  // derived from the new format and keeps its value.
  WMMediaTypeRecord next;
  if (HRESULT hr = next.Set(pType); FAILED(hr)) return hr;
  std::optional<WAVEFORMATEX> wave = next.Wave();
  // Only a format of a codec this runtime writes can stand in a stream.
  if (!wave || !WMACodecByTag(wave->wFormatTag) ||
      !(next.SubType() == WMMEDIASUBTYPE_FromTag(wave->wFormatTag)))
    return ASF_E_BADMEDIATYPE;
  type_ = std::move(next);
  return S_OK;
}

}  // namespace platform::wmf

}  // namespace corvane
