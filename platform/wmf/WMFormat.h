// The Windows Media Format runtime as the encoders see it: a profile manager that lists the
// audio codecs this machine can put into an ASF file and their formats, profiles of one
// stream, and a writer that takes PCM samples stamped in 100-nanosecond units and writes a
// .wma file with its string attributes.
//
// Objects are reference counted: whoever receives an interface pointer owns one reference
// and gives it back with Release. All calls come from one thread at a time.
#pragma once

#include <cstdint>

#include "platform/WaveFormat.h"

namespace corvane {

using HRESULT = int32_t;
using WCHAR = char16_t;  // UTF-16 text, NUL-terminated

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT NS_E_INVALID_REQUEST = HRESULT(0xC00D002Bu);  // not in this state
constexpr HRESULT ASF_E_BUFFERTOOSMALL = HRESULT(0xC00D07D1u);
constexpr HRESULT ASF_E_BADMEDIATYPE = HRESULT(0xC00D0807u);
// A file error: the facility of system errors over a GetLastError code (ERROR_DISK_FULL ...).
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : HRESULT(0x80070000u | (error & 0xFFFFu));
}

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};

// Media types and format blocks.
constexpr GUID WMMEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID WMMEDIATYPE_Video = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Audio subtypes are a format tag in the first field of the audio base identifier.
constexpr GUID WMMEDIASUBTYPE_FromTag(uint16_t formatTag) {
  return {formatTag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr GUID WMMEDIASUBTYPE_PCM = WMMEDIASUBTYPE_FromTag(WAVE_FORMAT_PCM);
constexpr GUID WMFORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Interface identifiers.
constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IWMProfileManager = {
    0xD16679F2, 0x6CA0, 0x472D, {0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55}};
constexpr GUID IID_IWMCodecInfo = {
    0xA970F41E, 0x34DE, 0x4A98, {0xB3, 0xBA, 0xE4, 0xB3, 0xCA, 0x75, 0x28, 0xF0}};
constexpr GUID IID_IWMCodecInfo2 = {
    0xAA65E273, 0xB686, 0x4056, {0x91, 0xEC, 0xDD, 0x76, 0x8D, 0x4D, 0xF7, 0x10}};
constexpr GUID IID_IWMProfile = {
    0x96406BDB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMStreamConfig = {
    0x96406BDC, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMMediaProps = {
    0x96406BCE, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMInputMediaProps = {
    0x96406BD5, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMWriter = {
    0x96406BD4, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
constexpr GUID IID_IWMHeaderInfo3 = {
    0x15CC68E3, 0x27CC, 0x4ECD, {0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5}};
constexpr GUID IID_INSSBuffer = {
    0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};

// Profile versions of CreateEmptyProfile.
constexpr uint32_t WMT_VER_4_0 = 0x40000;
constexpr uint32_t WMT_VER_7_0 = 0x70000;
constexpr uint32_t WMT_VER_8_0 = 0x80000;
constexpr uint32_t WMT_VER_9_0 = 0x90000;

// Attribute value types of AddAttribute.
enum WMT_ATTR_DATATYPE : uint32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

class IUnknown;

// A media type as GetMediaType hands it out: this record followed, in the same buffer, by
// the format block that pbFormat points to (a WAVEFORMATEX and its cbSize extra bytes).
struct WM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples;
  int32_t bTemporalCompression;
  uint32_t lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  uint32_t cbFormat;
  uint8_t* pbFormat;
};

class IUnknown {
 public:
  // S_OK with one reference in *ppv, or E_NOINTERFACE with *ppv null.
  virtual HRESULT QueryInterface(const GUID& riid, void** ppv) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;  // objects go with their last Release, never by delete
};

// A sample: a buffer of MaxSize bytes of which Length are used.
class INSSBuffer : public IUnknown {
 public:
  virtual HRESULT GetLength(uint32_t* pdwLength) = 0;
  virtual HRESULT SetLength(uint32_t dwLength) = 0;  // at most the maximum size
  virtual HRESULT GetMaxSize(uint32_t* pdwMaxSize) = 0;
  virtual HRESULT GetBuffer(uint8_t** ppdwBuffer) = 0;
  virtual HRESULT GetBufferAndLength(uint8_t** ppdwBuffer, uint32_t* pdwLength) = 0;
};

class IWMMediaProps : public IUnknown {
 public:
  virtual HRESULT GetType(GUID* pguidType) = 0;
  // pType null: *pcbType receives the size the record and its format block need.
  // Otherwise *pcbType must be at least that size (else ASF_E_BUFFERTOOSMALL).
  virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, uint32_t* pcbType) = 0;
  virtual HRESULT SetMediaType(const WM_MEDIA_TYPE* pType) = 0;
};

class IWMInputMediaProps : public IWMMediaProps {};

// One stream of a profile. Answers IWMMediaProps for the codec format it carries.
class IWMStreamConfig : public IUnknown {
 public:
  virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
  virtual HRESULT GetStreamNumber(uint16_t* pwStreamNum) = 0;
  virtual HRESULT SetStreamNumber(uint16_t wStreamNum) = 0;  // 1 to 63
  virtual HRESULT GetBitrate(uint32_t* pdwBitrate) = 0;      // bits per second
};

class IWMProfile : public IUnknown {
 public:
  // Takes a copy of the stream; its number must be set and unused in the profile.
  virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
  virtual HRESULT GetStreamCount(uint32_t* pcStreams) = 0;
  virtual HRESULT GetStream(uint32_t dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
};

class IWMCodecInfo : public IUnknown {
 public:
  virtual HRESULT GetCodecInfoCount(const GUID& guidType, uint32_t* pcCodecs) = 0;
  virtual HRESULT GetCodecFormatCount(const GUID& guidType, uint32_t dwCodecIndex,
                                      uint32_t* pcFormat) = 0;
  // A new stream configuration carrying the format.
  virtual HRESULT GetCodecFormat(const GUID& guidType, uint32_t dwCodecIndex,
                                 uint32_t dwFormatIndex, IWMStreamConfig** ppIStreamConfig) = 0;
};

// Names and descriptions come as UTF-16 text. With a null buffer *pcch receives the length
// the text needs in characters, its NUL included; a buffer must hold that many.
class IWMCodecInfo2 : public IWMCodecInfo {
 public:
  virtual HRESULT GetCodecName(const GUID& guidType, uint32_t dwCodecIndex, WCHAR* wszName,
                               uint32_t* pcchName) = 0;
  // ppIStreamConfig may be null when only the text is wanted.
  virtual HRESULT GetCodecFormatDesc(const GUID& guidType, uint32_t dwCodecIndex,
                                     uint32_t dwFormatIndex, IWMStreamConfig** ppIStreamConfig,
                                     WCHAR* wszDesc, uint32_t* pcchDesc) = 0;
};

// Answers IWMCodecInfo and IWMCodecInfo2 for the codecs of this machine.
class IWMProfileManager : public IUnknown {
 public:
  virtual HRESULT CreateEmptyProfile(uint32_t dwVersion, IWMProfile** ppProfile) = 0;
};

// Attributes of the file to be written. Stream 0 holds the file's own attributes.
class IWMHeaderInfo3 : public IUnknown {
 public:
  // dwLength is the value's size in bytes; a string is UTF-16 with its NUL. Text only; a
  // name added again takes the new value.
  virtual HRESULT AddAttribute(uint16_t wStreamNum, const WCHAR* pszName, uint16_t* pwIndex,
                               WMT_ATTR_DATATYPE Type, uint16_t wLangIndex, const uint8_t* pValue,
                               uint32_t dwLength) = 0;
};

// Writes one file: SetProfile, SetOutputFilename, choose an input format, then BeginWriting,
// WriteSample ..., EndWriting. Answers IWMHeaderInfo3 for the attributes, which are taken
// until BeginWriting.
class IWMWriter : public IUnknown {
 public:
  virtual HRESULT SetProfile(IWMProfile* pProfile) = 0;
  virtual HRESULT SetOutputFilename(const WCHAR* pwszFilename) = 0;
  virtual HRESULT GetInputCount(uint32_t* pcInputs) = 0;
  virtual HRESULT GetInputFormatCount(uint32_t dwInputNumber, uint32_t* pcFormats) = 0;
  virtual HRESULT GetInputFormat(uint32_t dwInputNumber, uint32_t dwFormatNumber,
                                 IWMInputMediaProps** pProps) = 0;
  virtual HRESULT SetInputProps(uint32_t dwInputNumber, IWMInputMediaProps* pInput) = 0;
  virtual HRESULT BeginWriting() = 0;
  // Completes and closes the file; a failure means the file is not whole.
  virtual HRESULT EndWriting() = 0;
  virtual HRESULT AllocateSample(uint32_t dwSampleSize, INSSBuffer** ppSample) = 0;
  // cnsSampleTime: start of the sample in 100-nanosecond units, never before the previous
  // sample's. The sample's length must be whole frames of the input format.
  virtual HRESULT WriteSample(uint32_t dwInputNum, uint64_t cnsSampleTime, uint32_t dwFlags,
                              INSSBuffer* pSample) = 0;
};

HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager);
// pUnkCert: no certificate is needed here; pass nullptr.
HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter);

// The entry points WMCreateProfileManager and WMCreateWriter go through. Tests point them
// at wrappers to watch or refuse calls, and put the defaults back.
struct WMRuntimeEntries {
  HRESULT (*CreateProfileManager)(IWMProfileManager** ppProfileManager);
  HRESULT (*CreateWriter)(IUnknown* pUnkCert, IWMWriter** ppWriter);
};
WMRuntimeEntries& WMRuntime();
const WMRuntimeEntries& WMRuntimeDefaults();

}  // namespace corvane
