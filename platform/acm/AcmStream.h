// One conversion stream: PCM in, through libswresample (rate, channels, sample size), out
// as PCM or through a libavcodec encoder as the destination codec's blocks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/acm/Acm.h"
#include "platform/acm/AcmDriver.h"

struct SwrContext;
struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;

namespace corvane {


namespace platform::acm {

class AcmStream {
 public:
  // The stream, or null with the reason in *result when the driver cannot make it.
  static std::unique_ptr<AcmStream> Open(const AcmDriver& driver, const WAVEFORMATEX& source,
                                         const WAVEFORMATEX& destination, MMRESULT* result);
  ~AcmStream();
  AcmStream(const AcmStream&) = delete;
  AcmStream& operator=(const AcmStream&) = delete;

  const AcmDriver& Driver() const { return driver_; }
  MMRESULT Size(uint32_t input, uint32_t* output, uint32_t flags) const;
  MMRESULT Prepare(ACMSTREAMHEADER* header);
  MMRESULT Unprepare(ACMSTREAMHEADER* header);
  MMRESULT Convert(ACMSTREAMHEADER* header, uint32_t flags);

 private:
  struct Prepared {
    uint8_t* source;
    uint32_t sourceLength;
    uint8_t* destination;
    uint32_t destinationLength;
  };

  AcmStream(const AcmDriver& driver, const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
            const AcmFormat* codecFormat);
  MMRESULT Start();
  MMRESULT OpenResampler();
  MMRESULT OpenEncoder();
  void CloseEncoder();
  MMRESULT Restart();
  // The most destination bytes `frames` more source frames can bring out now.
  uint64_t OutputBound(uint32_t frames) const;
  uint32_t FramesThatFit(uint32_t available, uint32_t unit, uint64_t room) const;
  // Resamples (and encodes) `frames` source frames; *fed counts those taken in.
  MMRESULT Feed(const uint8_t* source, uint32_t frames, uint32_t* fed);
  MMRESULT Emit(uint8_t** planes, int frames);
  MMRESULT EncodeFrames(bool last);
  MMRESULT SendFrame(int frames, int silence);
  MMRESULT ReceivePackets();
  MMRESULT Flush();
  uint32_t Deliver(uint8_t* destination, uint32_t room);

  const AcmDriver& driver_;
  WAVEFORMATEX source_;
  WAVEFORMATEX destination_;
  const AcmFormat* codecFormat_;  // null for a PCM destination
  const char* encoder_ = nullptr;
  const char* blockOption_ = nullptr;
  uint32_t blockFrames_ = 1;    // sample frames per destination block
  uint32_t maxBlockBytes_ = 0;  // the most bytes one destination block takes
  int sourceFormat_ = 0;        // AVSampleFormat fed to the resampler
  int middleFormat_ = 0;        // AVSampleFormat the resampler gives
  SwrContext* resampler_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;  // resampled samples waiting for a whole encoder frame
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t samplesSent_ = 0;
  std::vector<uint8_t> pending_;  // output made but not yet delivered
  size_t pendingAt_ = 0;
  std::vector<uint8_t> unpacked_, resampled_;
  bool identity_ = false;  // PCM to the very same PCM: copied, never resampled
  bool fed_ = false;       // anything went in since the stream (re)started
  bool ended_ = false;     // flushed; new source starts the codec afresh
  std::map<const ACMSTREAMHEADER*, Prepared> prepared_;
};

}  // namespace platform::acm

}  // namespace corvane
