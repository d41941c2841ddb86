/*
 * Keeps a media type as plain data, so that it outlives the buffer or object it came from. Audio
 * builds one from a wave header and codec bytes, Set takes one from a caller's block, and Read
 * gets one from a properties object by asking for the size, then the block, and passing that to
 * Set. Get writes the record and its format block out as one run of bytes, and Wave reads the
 * header back from the held block.
 */
#include "platform/wmf/WMMediaTypeRecord.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvane {

namespace platform::wmf {

namespace {
// A wave format block without its cbSize field is the shortest one there is.
constexpr uint32_t kShortestWave = 16;
}  // namespace

WMMediaTypeRecord WMMediaTypeRecord::Audio(const GUID& subtype, const WAVEFORMATEX& wave,
                                           const std::vector<uint8_t>& extra,
                                           bool fixedSizeSamples) {
  WMMediaTypeRecord r;
  r.type_.majortype = WMMEDIATYPE_Audio;
  r.type_.subtype = subtype;
  r.type_.bFixedSizeSamples = fixedSizeSamples;
  r.type_.bTemporalCompression = false;
  r.type_.lSampleSize = fixedSizeSamples ? wave.nBlockAlign : 0;
  r.type_.formattype = WMFORMAT_WaveFormatEx;
  WAVEFORMATEX head = wave;
  // cbSize comes from extra and not from the caller's header, so the header agrees with the bytes
  // that follow it.
  head.cbSize = uint16_t(extra.size());
  r.format_.resize(sizeof head + extra.size());
  std::memcpy(r.format_.data(), &head, sizeof head);
  std::copy(extra.begin(), extra.end(), r.format_.begin() + sizeof head);
  r.type_.cbFormat = uint32_t(r.format_.size());
  return r;
}

HRESULT WMMediaTypeRecord::Get(WM_MEDIA_TYPE* pType, uint32_t* pcbType) const {
  if (!pcbType) return E_POINTER;
  uint32_t need = uint32_t(sizeof(WM_MEDIA_TYPE) + format_.size());
  if (!pType) {
    *pcbType = need;
    return S_OK;
  }
  if (*pcbType < need) {
    *pcbType = need;
    return ASF_E_BUFFERTOOSMALL;
  }
  // The format block goes right behind the record in the caller's buffer, so the pbFormat handed
  // out lasts only as long as that buffer.
  auto* block = reinterpret_cast<uint8_t*>(pType) + sizeof(WM_MEDIA_TYPE);
  *pType = type_;
  pType->cbFormat = uint32_t(format_.size());
  pType->pbFormat = format_.empty() ? nullptr : block;
  if (!format_.empty()) std::memcpy(block, format_.data(), format_.size());
  *pcbType = need;
  return S_OK;
}

HRESULT WMMediaTypeRecord::Set(const WM_MEDIA_TYPE* pType) {
  // The checks come before the first write, so a refused type leaves the record as it was.
  if (!pType) return E_POINTER;
  if (pType->cbFormat > 0 && !pType->pbFormat) return E_POINTER;
  if (!(pType->majortype == WMMEDIATYPE_Audio) || !(pType->formattype == WMFORMAT_WaveFormatEx) ||
      pType->cbFormat < kShortestWave)
    return ASF_E_BADMEDIATYPE;
  type_ = *pType;
  // The caller's pointers are not kept: the format bytes are copied below, and no reference is
  // taken on pUnk.
  type_.pUnk = nullptr;
  type_.pbFormat = nullptr;
  format_.assign(pType->pbFormat, pType->pbFormat + pType->cbFormat);
  return S_OK;
}

HRESULT WMMediaTypeRecord::Read(IWMMediaProps* props, WMMediaTypeRecord* out) {
  if (!props || !out) return E_POINTER;
  uint32_t size = 0;
  HRESULT hr = props->GetMediaType(nullptr, &size);
  if (FAILED(hr)) return hr;
  // Set reads the fields of a whole record, so a smaller answer cannot be passed on to it.
  if (size < sizeof(WM_MEDIA_TYPE)) return ASF_E_BADMEDIATYPE;
  std::unique_ptr<std::byte[]> buffer(new std::byte[size]);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.get());
  hr = props->GetMediaType(type, &size);
  if (FAILED(hr)) return hr;
  return out->Set(type);
}

std::optional<WAVEFORMATEX> WMMediaTypeRecord::Wave() const {
  if (!(type_.formattype == WMFORMAT_WaveFormatEx) || format_.size() < kShortestWave)
    return std::nullopt;
  WAVEFORMATEX wave{};
  std::memcpy(&wave, format_.data(), std::min(format_.size(), sizeof wave));
  // A block shorter than the full header may have filled only part of cbSize, so it counts as
  // having no extra bytes.
  if (format_.size() < sizeof wave) wave.cbSize = 0;
  return wave;
}

}  // namespace platform::wmf

}  // namespace corvane
