// The writer: one audio input of PCM, encoded into the profile's one stream and written as
// an ASF file with the attributes given before writing began.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wmf/AsfAudioFile.h"
#include "platform/wmf/WMACodecTable.h"
#include "platform/wmf/WMObject.h"
#include "platform/wmf/WMRef.h"

namespace corvane {

namespace platform::wmf {

class WMWriter final : public WMObject<IWMWriter, IWMHeaderInfo3> {
 public:
  static IWMWriter* Create() { return new WMWriter; }

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  HRESULT SetProfile(IWMProfile* pProfile) override;
  HRESULT SetOutputFilename(const WCHAR* pwszFilename) override;
  HRESULT GetInputCount(uint32_t* pcInputs) override;
  HRESULT GetInputFormatCount(uint32_t dwInputNumber, uint32_t* pcFormats) override;
  HRESULT GetInputFormat(uint32_t dwInputNumber, uint32_t dwFormatNumber,
                         IWMInputMediaProps** pProps) override;
  HRESULT SetInputProps(uint32_t dwInputNumber, IWMInputMediaProps* pInput) override;
  HRESULT BeginWriting() override;
  HRESULT EndWriting() override;
  HRESULT AllocateSample(uint32_t dwSampleSize, INSSBuffer** ppSample) override;
  HRESULT WriteSample(uint32_t dwInputNum, uint64_t cnsSampleTime, uint32_t dwFlags,
                      INSSBuffer* pSample) override;
  HRESULT AddAttribute(uint16_t wStreamNum, const WCHAR* pszName, uint16_t* pwIndex,
                       WMT_ATTR_DATATYPE Type, uint16_t wLangIndex, const uint8_t* pValue,
                       uint32_t dwLength) override;

 private:
  WMWriter() = default;
  ~WMWriter() override;  // a file still being written is completed

  enum class State { Setting, Writing, Ended };
  struct Stream {
    const WMACodecRow* codec;
    uint32_t bitrate, sampleRate;
    uint16_t channels;
  };
  // The PCM formats offered, the stream's own shape first.
  std::vector<WAVEFORMATEX> InputFormats() const;

  State state_ = State::Setting;
  WMRef<IWMProfile> profile_;
  std::optional<Stream> stream_;
  std::string path_;
  std::optional<WAVEFORMATEX> input_;
  std::vector<AsfAttribute> attributes_;
  AsfAudioFile file_;
  uint64_t lastSampleTime_ = 0;
  HRESULT failure_ = S_OK;  // the write error that spoilt the file; refused from then on
};

}  // namespace platform::wmf

}  // namespace corvane
