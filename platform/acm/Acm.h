// The audio compression manager: codec drivers with their format tags and formats, and
// conversion streams between wave formats. Every operation answers 0 on success and one of
// the codes below otherwise. Records that carry an address have native pointers; their
// cbStruct is the sizeof of the record here.
#pragma once

#include <cstdint>

#include "platform/WaveFormat.h"

namespace corvane {

using MMRESULT = uint32_t;
using BOOL = int32_t;
using DWORD_PTR = uintptr_t;

struct AcmDriverIdObject;
struct AcmDriverObject;
struct AcmStreamObject;
using HACMDRIVERID = AcmDriverIdObject*;
using HACMDRIVER = AcmDriverObject*;
using HACMSTREAM = AcmStreamObject*;
// Any of the three handles (acmMetrics); null for the manager as a whole.
using HACMOBJ = const void*;

// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_BUSY = 513;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

// More wave format tags than PCM: the ones the codec drivers write.
constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;

// The codec-specific tails a WAV "fmt " chunk carries after its WAVEFORMATEX.
#pragma pack(push, 1)
struct IMAADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;  // cbSize 2
  uint16_t wSamplesPerBlock;
};
struct ADPCMCOEFSET {
  int16_t iCoef1;
  int16_t iCoef2;
};
struct ADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;  // cbSize 32
  uint16_t wSamplesPerBlock;
  uint16_t wNumCoef;
  ADPCMCOEFSET aCoef[7];
};
struct GSM610WAVEFORMAT {
  WAVEFORMATEX wfx;  // cbSize 2
  uint16_t wSamplesPerBlock;
};
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;  // cbSize 12
  uint16_t wID;
  uint32_t fdwFlags;
  uint16_t nBlockSize;
  uint16_t nFramesPerBlock;
  uint16_t nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(IMAADPCMWAVEFORMAT) == 20 && sizeof(ADPCMWAVEFORMAT) == 50);
static_assert(sizeof(GSM610WAVEFORMAT) == 20 && sizeof(MPEGLAYER3WAVEFORMAT) == 30);
constexpr uint16_t MPEGLAYER3_ID_MPEG = 1;
constexpr uint32_t MPEGLAYER3_FLAG_PADDING_ISO = 0;

// Driver details.
constexpr uint32_t ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC = 'a' | 'u' << 8 | 'd' << 16 | 'c' << 24;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x01;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x02;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_FILTER = 0x04;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_HARDWARE = 0x08;

struct ACMDRIVERDETAILSA {
  uint32_t cbStruct;
  uint32_t fccType;
  uint32_t fccComp;
  uint16_t wMid;
  uint16_t wPid;
  uint32_t vdwACM;
  uint32_t vdwDriver;
  uint32_t fdwSupport;
  uint32_t cFormatTags;
  uint32_t cFilterTags;
  void* hicon;
  char szShortName[32];
  char szLongName[128];
  char szCopyright[80];
  char szLicensing[128];
  char szFeatures[512];
};
static_assert(sizeof(ACMDRIVERDETAILSA) == 928);
using ACMDRIVERDETAILS = ACMDRIVERDETAILSA;

// Tag names get as much room as format descriptions: the record is 152 bytes.
struct ACMFORMATTAGDETAILSA {
  uint32_t cbStruct;
  uint32_t dwFormatTagIndex;
  uint32_t dwFormatTag;
  uint32_t cbFormatSize;  // the largest format of the tag
  uint32_t fdwSupport;
  uint32_t cStandardFormats;
  char szFormatTag[128];
};
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 152);
using ACMFORMATTAGDETAILS = ACMFORMATTAGDETAILSA;

struct ACMFORMATDETAILSA {
  uint32_t cbStruct;
  uint32_t dwFormatIndex;
  uint32_t dwFormatTag;
  uint32_t fdwSupport;
  WAVEFORMATEX* pwfx;  // filter on the way in; each format in turn during the callbacks
  uint32_t cbwfx;      // the buffer's size on the way in; the format's size in a callback
  char szFormat[128];
};
static_assert(sizeof(ACMFORMATDETAILSA) == 160);
using ACMFORMATDETAILS = ACMFORMATDETAILSA;

// acmFormatEnumA filters; they may be combined.
constexpr uint32_t ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
constexpr uint32_t ACM_FORMATENUMF_NCHANNELS = 0x00020000;
constexpr uint32_t ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000;
constexpr uint32_t ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000;
constexpr uint32_t ACM_FORMATENUMF_CONVERT = 0x00100000;   // the filter can become it
constexpr uint32_t ACM_FORMATENUMF_SUGGEST = 0x00200000;   // same rate and channels, reachable
constexpr uint32_t ACM_FORMATENUMF_HARDWARE = 0x00400000;  // no wave hardware here: none
constexpr uint32_t ACM_FORMATENUMF_INPUT = 0x00800000;     // a conversion can start from it
constexpr uint32_t ACM_FORMATENUMF_OUTPUT = 0x01000000;    // the driver can produce it

constexpr uint32_t ACM_DRIVERENUMF_NOLOCAL = 0x40000000;
constexpr uint32_t ACM_DRIVERENUMF_DISABLED = 0x80000000;

constexpr uint32_t ACM_METRIC_COUNT_DRIVERS = 1;
constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;

// Conversion streams.
constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x01;
constexpr uint32_t ACM_STREAMOPENF_ASYNC = 0x02;
constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x04;
constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00;       // source length given
constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x01;  // destination length given
// Only whole blocks are taken; the rest of the source stays the caller's.
constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x04;
// Starts afresh: what the stream held from earlier conversions is dropped.
constexpr uint32_t ACM_STREAMCONVERTF_START = 0x10;
// The source ends here: what the stream holds comes out, a short last block padded.
constexpr uint32_t ACM_STREAMCONVERTF_END = 0x20;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct ACMSTREAMHEADER {
  uint32_t cbStruct;
  uint32_t fdwStatus;
  DWORD_PTR dwUser;
  uint8_t* pbSrc;
  uint32_t cbSrcLength;
  uint32_t cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  uint8_t* pbDst;
  uint32_t cbDstLength;
  uint32_t cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  uint32_t dwReservedDriver[10];
};
static_assert(sizeof(ACMSTREAMHEADER) == 104);

// Callbacks answer nonzero to go on.
using ACMDRIVERENUMCB = BOOL (*)(HACMDRIVERID hadid, DWORD_PTR dwInstance, uint32_t fdwSupport);
using ACMFORMATTAGENUMCBA = BOOL (*)(HACMDRIVERID hadid, ACMFORMATTAGDETAILSA* paftd,
                                     DWORD_PTR dwInstance, uint32_t fdwSupport);
using ACMFORMATENUMCBA = BOOL (*)(HACMDRIVERID hadid, ACMFORMATDETAILSA* pafd, DWORD_PTR dwInstance,
                                  uint32_t fdwSupport);

// Listing.
MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, uint32_t fdwEnum);
// Fills at most cbStruct bytes and sets cbStruct to what was filled.
MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, ACMDRIVERDETAILSA* padd, uint32_t fdwDetails);
MMRESULT acmDriverOpen(HACMDRIVER* phad, HACMDRIVERID hadid, uint32_t fdwOpen);
MMRESULT acmDriverClose(HACMDRIVER had, uint32_t fdwClose);
// A null driver handle walks every driver.
MMRESULT acmFormatTagEnumA(HACMDRIVER had, ACMFORMATTAGDETAILSA* paftd,
                           ACMFORMATTAGENUMCBA fnCallback, DWORD_PTR dwInstance, uint32_t fdwEnum);
// pafd->pwfx holds the filter format and must have room (cbwfx) for the largest format.
MMRESULT acmFormatEnumA(HACMDRIVER had, ACMFORMATDETAILSA* pafd, ACMFORMATENUMCBA fnCallback,
                        DWORD_PTR dwInstance, uint32_t fdwEnum);
// pMetric points at a uint32_t.
MMRESULT acmMetrics(HACMOBJ hao, uint32_t uMetric, void* pMetric);

// Conversion. The source is PCM (8, 16, 24 or 32 bits, one or two channels, 1,000 to
// 384,000 Hz); the destination PCM of the same kind or a format a codec driver lists. A
// null driver lets the manager choose. phas may be null with ACM_STREAMOPENF_QUERY.
MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, const void* pwfltr, DWORD_PTR dwCallback,
                       DWORD_PTR dwInstance, uint32_t fdwOpen);
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes,
                       uint32_t fdwSize);
MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare);
// Uses the buffers and at most the lengths the header was prepared with.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert);
// The buffers and lengths must be the prepared ones again.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare);
MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose);

}  // namespace corvane
