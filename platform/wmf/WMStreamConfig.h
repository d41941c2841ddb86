// One audio stream: its number in the profile, its bit rate and the codec format it
// carries (answered as IWMMediaProps).
#pragma once

#include "platform/wmf/WMACodecTable.h"
#include "platform/wmf/WMMediaTypeRecord.h"
#include "platform/wmf/WMObject.h"

namespace corvane {

namespace platform::wmf {

class WMStreamConfig final : public WMObject<IWMStreamConfig, IWMMediaProps> {
 public:
  // The stream of one format of a codec; the encoder is opened once to learn the block
  // size and codec data its wave format carries.
  static HRESULT Create(const WMACodecRow& codec, const WMAFormatRow& format,
                        IWMStreamConfig** ppConfig);
  // A copy of any stream configuration, read through its interfaces.
  static HRESULT CopyOf(IWMStreamConfig* source, IWMStreamConfig** ppConfig);

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  HRESULT GetStreamType(GUID* pguidStreamType) override;
  HRESULT GetStreamNumber(uint16_t* pwStreamNum) override;
  HRESULT SetStreamNumber(uint16_t wStreamNum) override;
  HRESULT GetBitrate(uint32_t* pdwBitrate) override;
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, uint32_t* pcbType) override;
  HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) override;

 private:
  WMStreamConfig(uint32_t bitrate, WMMediaTypeRecord type);

  uint16_t number_ = 0;  // 0 until set: a stream needs a number to join a profile
  uint32_t bitrate_;
  WMMediaTypeRecord type_;
};

}  // namespace platform::wmf

}  // namespace corvane
