/*
 * Converts PCM audio, block by block, to other PCM or to a codec format, behind calls shaped like
 * the Windows audio compression manager's. Source frames pass through the resampler, then for a
 * codec through a FIFO that cuts them into encoder frames, and the resulting bytes queue in
 * pending_ until a destination buffer has room. Identical PCM formats skip all of that and are
 * copied. Open yields a stream that has already started; a header must go through Prepare before
 * Convert and be unchanged again for Unprepare. The flags fed_ and ended_ record whether source
 * has gone in and whether the tail was flushed, which decides when the resampler and encoder must
 * be restarted.
 */
#include "platform/acm/AcmStream.h"

#include "platform/ffmpeg/FFmpeg.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace platform::acm {
namespace {

// Sample formats by bytes per PCM sample; 24-bit samples travel as the top of 32 bits.
constexpr AVSampleFormat kPcmFormats[] = {AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32,
                                          AV_SAMPLE_FMT_S32};
// Expects 8, 16, 24 or 32 bits, since the result indexes a table of four: 16 / 8 - 1 = 1 gives
// S16.
AVSampleFormat PcmFormat(uint16_t bits) {
  return kPcmFormats[bits / 8 - 1];
}

// Channel mixes between mono and stereo: down to mono is the mean of both sides, up to
// stereo the one channel on both. matrix[out * stride + in].
struct Mix {
  // The stride is the number of input channels in each output row of the matrix.
  int in, out, stride;
  double matrix[2];
};
// Stereo to mono has one row of two gains, so samples 100 and 300 give 200; mono to stereo has two
// rows of one gain. Equal channel counts match neither entry and keep the resampler's own mapping.
constexpr Mix kMixes[] = {{2, 1, 2, {0.5, 0.5}}, {1, 2, 1, {1.0, 1.0}}};

constexpr uint32_t kChunkFrames = 32768;          // frames resampled at a time
constexpr uint32_t kMaxFramesPerCall = 1u << 24;  // keeps the resampler's counts in range
constexpr uint32_t kVariableFrameSamples = 4096;  // what a codec of any frame length gets
constexpr uint64_t kResampleSlack = 256;          // frames a resampler holds back until the end
// Codec complaints come back as result codes; they stay off the host's standard error.
constexpr int kQuietLogOffset = 40;

}  // namespace

// Only a codec destination has a codecFormat; without one encoder_ stays unset, and the other
// methods test that to tell PCM output from encoded output. Both lookups here count on Open having
// passed the pair through CanConvert first.
AcmStream::AcmStream(const AcmDriver& driver, const WAVEFORMATEX& source,
                     const WAVEFORMATEX& destination, const AcmFormat* codecFormat)
    : driver_(driver), source_(source), destination_(destination), codecFormat_(codecFormat) {
  if (codecFormat_) {
    const AcmTag* tag = driver_.FindTag(destination_.wFormatTag);
    encoder_ = tag->Encoder;
    blockOption_ = tag->BlockOption;
    blockFrames_ = codecFormat_->BlockFrames;
    maxBlockBytes_ = codecFormat_->MaxBlockBytes;
  } else {
    maxBlockBytes_ = destination_.nBlockAlign;
  }
  sourceFormat_ = PcmFormat(source_.wBitsPerSample);
  // The block alignment must match as well, because the copy in Convert counts source and
  // destination in the same align.
  identity_ = !codecFormat_ && source_.wFormatTag == WAVE_FORMAT_PCM &&
              destination_.wFormatTag == WAVE_FORMAT_PCM &&
              source_.nSamplesPerSec == destination_.nSamplesPerSec &&
              source_.nChannels == destination_.nChannels &&
              source_.wBitsPerSample == destination_.wBitsPerSample &&
              source_.nBlockAlign == destination_.nBlockAlign;
}

// Also runs on a stream whose Start failed halfway, so each handle is tested before it is freed.
AcmStream::~AcmStream() {
  // A stream that only copies never loaded FFmpeg, and need not load it now.
  if (resampler_) swr_free(&resampler_);
  CloseEncoder();
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
}

std::unique_ptr<AcmStream> AcmStream::Open(const AcmDriver& driver, const WAVEFORMATEX& source,
                                           const WAVEFORMATEX& destination, MMRESULT* result) {
  if (!driver.CanConvert(source, destination)) {
    *result = ACMERR_NOTPOSSIBLE;
    return nullptr;
  }
  const AcmFormat* codecFormat =
      destination.wFormatTag == WAVE_FORMAT_PCM ? nullptr : driver.FindCodecFormat(destination);
  std::unique_ptr<AcmStream> stream(new AcmStream(driver, source, destination, codecFormat));
  *result = stream->Start();
  // Returning here destroys the half-started stream, which releases whatever Start had already
  // allocated.
  if (*result != MMSYSERR_NOERROR) return nullptr;
  return stream;
}

// The encoder opens before the resampler because it settles middleFormat_, the sample format the
// resampler must produce. For PCM output that format follows from the destination's bit depth.
MMRESULT AcmStream::Start() {
  // PCM copied across as it is needs none of FFmpeg.
  if (identity_) return MMSYSERR_NOERROR;
  if (!ffmpeg::Available()) return ACMERR_NOTPOSSIBLE;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) return MMSYSERR_NOMEM;
  if (encoder_) {
    MMRESULT r = OpenEncoder();
    if (r != MMSYSERR_NOERROR) return r;
  } else {
    middleFormat_ = PcmFormat(destination_.wBitsPerSample);
  }
  return OpenResampler();
}

MMRESULT AcmStream::OpenResampler() {
  AVChannelLayout in, out;
  av_channel_layout_default(&in, source_.nChannels);
  av_channel_layout_default(&out, destination_.nChannels);
  if (swr_alloc_set_opts2(&resampler_, &out, AVSampleFormat(middleFormat_),
                          int(destination_.nSamplesPerSec), &in, AVSampleFormat(sourceFormat_),
                          int(source_.nSamplesPerSec), kQuietLogOffset, nullptr) < 0)
    return MMSYSERR_NOMEM;
  // A custom matrix has to be in place before swr_init, which builds the mixing from it.
  for (const Mix& mix : kMixes)
    if (mix.in == source_.nChannels && mix.out == destination_.nChannels &&
        swr_set_matrix(resampler_, mix.matrix, mix.stride) < 0)
      return ACMERR_NOTPOSSIBLE;
  return swr_init(resampler_) < 0 ? ACMERR_NOTPOSSIBLE : MMSYSERR_NOERROR;
}

// Builds the encoder and its FIFO from the destination format; Restart calls it again for each new
// run. Options go in before avcodec_open2, and what the opened encoder reports is then checked
// against the format record.
MMRESULT AcmStream::OpenEncoder() {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_);
  if (!codec) return ACMERR_NOTPOSSIBLE;
  codec_ = avcodec_alloc_context3(codec);
  if (!codec_) return MMSYSERR_NOMEM;
  codec_->log_level_offset = kQuietLogOffset;
  codec_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  codec_->sample_rate = int(destination_.nSamplesPerSec);
  av_channel_layout_default(&codec_->ch_layout, destination_.nChannels);
  // One tick per sample, so the timestamps in SendFrame are plain sample counts.
  codec_->time_base = AVRational{1, codec_->sample_rate};
  // The format counts bytes per second and the codec bits: 8000 becomes 64000.
  codec_->bit_rate = int64_t(destination_.nAvgBytesPerSec) * 8;
  // The format rows decide what is offered, also rates a codec calls unofficial.
  codec_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  if (blockOption_ &&
      av_opt_set_int(codec_->priv_data, blockOption_, destination_.nBlockAlign, 0) < 0)
    return ACMERR_NOTPOSSIBLE;
  if (avcodec_open2(codec_, codec, nullptr) < 0) return ACMERR_NOTPOSSIBLE;

  // The encoder must cut exactly the blocks the format record promises a reader.
  if (codec_->frame_size && uint32_t(codec_->frame_size) != blockFrames_) return ACMERR_NOTPOSSIBLE;
  if (blockFrames_ > 1 && codec_->block_align && codec_->block_align != destination_.nBlockAlign)
    return ACMERR_NOTPOSSIBLE;
  // The bytes after the fixed header are the codec's setup data, which a reader has been promised.
  // They are compared when the encoder reports the same length.
  const uint8_t* extension = codecFormat_->Record.data() + sizeof(WAVEFORMATEX);
  if (destination_.cbSize && codec_->extradata_size == destination_.cbSize &&
      std::memcmp(codec_->extradata, extension, destination_.cbSize) != 0)
    return ACMERR_NOTPOSSIBLE;

  middleFormat_ = codec_->sample_fmt;
  // The size is only a starting capacity; av_audio_fifo_write enlarges the FIFO when needed.
  fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, destination_.nChannels,
                              std::max(codec_->frame_size, int(kVariableFrameSamples)));
  return fifo_ ? MMSYSERR_NOERROR : MMSYSERR_NOMEM;
}

void AcmStream::CloseEncoder() {
  if (codec_) avcodec_free_context(&codec_);
  if (fifo_) av_audio_fifo_free(fifo_);
  fifo_ = nullptr;
}

// Returns the stream to its state before any source, leaving pending_ alone so that output already
// made can still be delivered. Only Feed sets fed_, so a copying stream, which has no resampler,
// never enters the branch.
MMRESULT AcmStream::Restart() {
  if (fed_) {
    swr_close(resampler_);
    if (swr_init(resampler_) < 0) return MMSYSERR_ERROR;
    if (encoder_) {
      // An encoder that has been drained takes no more frames, so a new context is opened.
      CloseEncoder();
      MMRESULT r = OpenEncoder();
      if (r != MMSYSERR_NOERROR) return r;
    }
  }
  samplesSent_ = 0;
  fed_ = false;
  ended_ = false;
  return MMSYSERR_NOERROR;
}

// Estimates one buffer length from the other: upwards from source to destination, so the output
// has room, and downwards from destination to source, so the input does not overfill it. The sums
// are in 64 bits, and a result beyond 32 bits is refused.
MMRESULT AcmStream::Size(uint32_t input, uint32_t* output, uint32_t flags) const {
  const uint64_t sourceRate = source_.nSamplesPerSec, destinationRate = destination_.nSamplesPerSec;
  const bool sameRate = sourceRate == destinationRate;
  uint64_t bytes = 0;
  if (flags == ACM_STREAMSIZEF_SOURCE) {
    uint64_t frames = input / source_.nBlockAlign;
    if (frames == 0) return ACMERR_NOTPOSSIBLE;
    // Rounds up before adding the slack: 1001 frames from 44100 to 22050 Hz are 500.5, so 501 +
    // 256 = 757.
    uint64_t out = sameRate
                       ? frames
                       : (frames * destinationRate + sourceRate - 1) / sourceRate + kResampleSlack;
    if (!encoder_) {
      bytes = out * destination_.nBlockAlign;
    } else {
      // Room also for a part block held from before, the padded last block and the frames
      // a codec with delay gives out at the end.
      uint64_t delay = uint64_t(std::max(codec_->initial_padding, 0));
      if (codec_->codec->capabilities & AV_CODEC_CAP_DELAY) delay += blockFrames_;
      // With 1000 frames, no delay, blocks of 320 frames and at most 65 bytes, this is (3 + 3) *
      // 65 = 390 bytes.
      bytes = ((out + delay) / blockFrames_ + 3) * maxBlockBytes_;
    }
  } else {
    // Only whole destination blocks count; a buffer too small for one gives zero frames and is
    // refused below.
    uint64_t out = encoder_ ? uint64_t(input / maxBlockBytes_) * blockFrames_
                            : input / destination_.nBlockAlign;
    uint64_t frames = sameRate ? out : out * sourceRate / destinationRate;
    if (frames == 0) return ACMERR_NOTPOSSIBLE;
    bytes = frames * source_.nBlockAlign;
  }
  if (bytes > UINT32_MAX) return ACMERR_NOTPOSSIBLE;
  *output = uint32_t(bytes);
  return MMSYSERR_NOERROR;
}

// Records the buffers so that later calls can tell whether the header still describes them.
MMRESULT AcmStream::Prepare(ACMSTREAMHEADER* header) {
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!header->pbSrc || !header->pbDst) return MMSYSERR_INVALPARAM;
  // Both the flag and the record are needed, so a flag set by the caller alone does not count.
  // Preparing twice succeeds and keeps the first record.
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) && prepared_.count(header))
    return MMSYSERR_NOERROR;
  prepared_[header] = {header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength};
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStream::Unprepare(ACMSTREAMHEADER* header) {
  if (!header) return MMSYSERR_INVALPARAM;
  auto it = prepared_.find(header);
  if (it == prepared_.end()) return ACMERR_UNPREPARED;
  const Prepared& p = it->second;
  // The lengths must equal the recorded ones, so a caller that shortened them for a Convert has to
  // restore them first. On a mismatch the header stays prepared.
  if (header->pbSrc != p.source || header->cbSrcLength != p.sourceLength ||
      header->pbDst != p.destination || header->cbDstLength != p.destinationLength)
    return MMSYSERR_INVALPARAM;
  prepared_.erase(it);
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

// Gives an upper limit on the bytes that feeding this many frames could add. Bytes in pending_ are
// left out: Convert delivers them first, and if some remain the room left is zero.
uint64_t AcmStream::OutputBound(uint32_t frames) const {
  int out = swr_get_out_samples(resampler_, int(frames));
  // An error becomes a bound that no buffer can meet, so FramesThatFit turns the count down.
  if (out < 0) return UINT64_MAX;
  if (!encoder_) return uint64_t(out) * destination_.nBlockAlign;
  // With 100 frames waiting and 540 coming, blocks of 320 frames and 65 bytes give 640 / 320 * 65
  // = 130 bytes.
  uint64_t total = uint64_t(av_audio_fifo_size(fifo_)) + uint64_t(out);
  // One packet at most per frame sent, each no longer than the format's largest block.
  return total / blockFrames_ * maxBlockBytes_;
}

// Binary search for the largest multiple of unit whose output bound fits the room, relying on the
// bound not shrinking as frames grow. Zero means that not even one unit fits. With a codec, frames
// that complete no block can fit even when the room is zero.
uint32_t AcmStream::FramesThatFit(uint32_t available, uint32_t unit, uint64_t room) const {
  uint32_t low = 0, high = available / unit;
  while (low < high) {
    // Rounding up keeps the search moving: with low 0 and high 1 the middle is 1, where rounding
    // down would test 0 for ever.
    uint32_t middle = low + (high - low + 1) / 2;
    if (OutputBound(middle * unit) <= room)
      low = middle;
    else
      high = middle - 1;
  }
  return low * unit;
}

// Delivers old output first, takes in as much source as the destination can hold, flushes at the
// end if asked, then delivers what came out. Source not taken is reported through cbSrcLengthUsed
// for the caller to offer again.
MMRESULT AcmStream::Convert(ACMSTREAMHEADER* header, uint32_t flags) {
  constexpr uint32_t kKnown =
      ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if (flags & ~kKnown) return MMSYSERR_INVALFLAG;
  if (!header) return MMSYSERR_INVALPARAM;
  auto it = prepared_.find(header);
  if (it == prepared_.end() || !(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
    return ACMERR_UNPREPARED;
  const Prepared& p = it->second;
  // Shorter lengths than prepared are allowed, longer ones are not, as they would reach past the
  // prepared buffers.
  if (header->pbSrc != p.source || header->pbDst != p.destination ||
      header->cbSrcLength > p.sourceLength || header->cbDstLength > p.destinationLength)
    return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;

  MMRESULT r = MMSYSERR_NOERROR;
  // A new start also drops output still waiting from the earlier run.
  if (flags & ACM_STREAMCONVERTF_START) {
    r = Restart();
    pending_.clear();
    pendingAt_ = 0;
  }
  // Older bytes must leave before new ones to keep the stream in order. This also lets a call
  // without source drain the queue.
  uint32_t delivered = Deliver(header->pbDst, header->cbDstLength);

  // Whole blocks: at the codec's own rate a source block is one destination block of
  // frames; through a resampler a part block waits inside and comes out with later source.
  const uint32_t align = source_.nBlockAlign;
  const bool sameRate = source_.nSamplesPerSec == destination_.nSamplesPerSec;
  const uint32_t unit = (flags & ACM_STREAMCONVERTF_BLOCKALIGN) && sameRate ? blockFrames_ : 1;
  uint32_t available = std::min(header->cbSrcLength / align, kMaxFramesPerCall);
  // Blocks of 320 frames cut an offer of 1000 down to 960, and the other 40 are reported as
  // unused.
  available -= available % unit;
  uint32_t fed = 0;
  if (r == MMSYSERR_NOERROR && available && identity_) {
    // Nothing to resample: the bytes go straight across, and nothing is ever held back.
    fed = std::min(available, (header->cbDstLength - delivered) / align);
    std::memcpy(header->pbDst + delivered, header->pbSrc, size_t(fed) * align);
    delivered += fed * align;
  } else if (r == MMSYSERR_NOERROR && available) {
    uint32_t frames = FramesThatFit(available, unit, header->cbDstLength - delivered);
    // Source arriving after a flush begins a new run.
    if (frames && ended_) r = Restart();
    if (r == MMSYSERR_NOERROR && frames) r = Feed(header->pbSrc, frames, &fed);
  }
  // The end comes once all the whole frames offered are in.
  if (r == MMSYSERR_NOERROR && (flags & ACM_STREAMCONVERTF_END) && fed == available && fed_ &&
      !ended_)
    r = Flush();
  delivered += Deliver(header->pbDst + delivered, header->cbDstLength - delivered);

  // Set on failure too, so the caller learns how much source was taken before the error.
  header->cbSrcLengthUsed = fed * align;
  header->cbDstLengthUsed = delivered;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return r;
}

// Resamples in chunks, which bounds the size of the scratch buffers, and hands each result to
// Emit.
MMRESULT AcmStream::Feed(const uint8_t* source, uint32_t frames, uint32_t* fed) {
  const uint32_t align = source_.nBlockAlign;
  const int channels = destination_.nChannels;
  for (uint32_t done = 0; done < frames;) {
    uint32_t count = std::min(kChunkFrames, frames - done);
    const uint8_t* in = source + size_t(done) * align;
    if (source_.wBitsPerSample == 24) {
      // Three bytes become the top of a 32-bit sample.
      size_t samples = size_t(count) * source_.nChannels;
      unpacked_.resize(samples * 4);
      for (size_t i = 0; i < samples; ++i) {
        // The low byte comes first, so 56 34 12 becomes 00 56 34 12, which is 0x12345600.
        unpacked_[i * 4] = 0;
        std::memcpy(&unpacked_[i * 4 + 1], in + i * 3, 3);
      }
      in = unpacked_.data();
    }
    // An upper limit on the output, counting what the resampler already holds.
    int room = swr_get_out_samples(resampler_, int(count));
    if (room < 0) return MMSYSERR_ERROR;
    uint8_t* planes[2] = {nullptr, nullptr};
    if (room > 0) {
      int bytes =
          av_samples_get_buffer_size(nullptr, channels, room, AVSampleFormat(middleFormat_), 1);
      if (bytes < 0) return MMSYSERR_ERROR;
      resampled_.resize(size_t(bytes));
      av_samples_fill_arrays(planes, nullptr, resampled_.data(), channels, room,
                             AVSampleFormat(middleFormat_), 1);
    }
    // With no output room the resampler just stores the input for later.
    int got = swr_convert(resampler_, room > 0 ? planes : nullptr, room, &in, int(count));
    if (got < 0) return MMSYSERR_ERROR;
    // Counted before Emit, because the resampler has taken these frames even if Emit then fails.
    fed_ = true;
    done += count;
    *fed = done;
    MMRESULT r = Emit(planes, got);
    if (r != MMSYSERR_NOERROR) return r;
  }
  return MMSYSERR_NOERROR;
}

// Sends resampled frames on: PCM goes straight to pending_, codec input to the FIFO, from which
// each full frame is encoded at once.
MMRESULT AcmStream::Emit(uint8_t** planes, int frames) {
  if (frames <= 0) return MMSYSERR_NOERROR;
  if (!encoder_) {
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pendingAt_ = 0;
    }
    size_t samples = size_t(frames) * destination_.nChannels;
    if (destination_.wBitsPerSample == 24) {
      // The top three bytes of each 32-bit sample.
      size_t at = pending_.size();
      pending_.resize(at + samples * 3);
      for (size_t i = 0; i < samples; ++i)
        std::memcpy(&pending_[at + i * 3], planes[0] + i * 4 + 1, 3);
    } else {
      // PCM output formats are interleaved, so the first plane holds all channels.
      pending_.insert(pending_.end(), planes[0],
                      planes[0] + size_t(frames) * destination_.nBlockAlign);
    }
    return MMSYSERR_NOERROR;
  }
  if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), frames) < frames)
    return MMSYSERR_NOMEM;
  return EncodeFrames(false);
}

// Encodes the full frames in the FIFO and leaves the rest for later source. When last is set, the
// rest goes out too and the encoder is drained.
MMRESULT AcmStream::EncodeFrames(bool last) {
  const int frameSize = codec_->frame_size > 0 ? codec_->frame_size : int(kVariableFrameSamples);
  while (av_audio_fifo_size(fifo_) >= frameSize) {
    MMRESULT r = SendFrame(frameSize, 0);
    if (r != MMSYSERR_NOERROR) return r;
  }
  if (!last) return MMSYSERR_NOERROR;
  if (int rest = av_audio_fifo_size(fifo_); rest > 0) {
    // A codec that takes a short last frame gets it as it is; the others a padded one.
    constexpr int kShortOk = AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    bool shortOk = codec_->frame_size == 0 || (codec_->codec->capabilities & kShortOk);
    // With 100 frames left of 320, a codec that needs full frames gets 220 of silence after them.
    MMRESULT r = SendFrame(rest, shortOk ? 0 : frameSize - rest);
    if (r != MMSYSERR_NOERROR) return r;
  }
  // A null frame tells the encoder that input is over, so it releases the packets it held back.
  if (avcodec_send_frame(codec_, nullptr) < 0) return MMSYSERR_ERROR;
  return ReceivePackets();
}

// Moves frames from the FIFO into one encoder frame, with silence after them, and collects the
// packets that result.
MMRESULT AcmStream::SendFrame(int frames, int silence) {
  av_frame_unref(frame_);
  // The sample count, format and channel layout must be set first, since av_frame_get_buffer sizes
  // the buffers from them.
  frame_->nb_samples = frames + silence;
  frame_->format = codec_->sample_fmt;
  frame_->sample_rate = codec_->sample_rate;
  if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 ||
      av_frame_get_buffer(frame_, 0) < 0)
    return MMSYSERR_NOMEM;
  if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), frames) < frames)
    return MMSYSERR_ERROR;
  if (silence)
    av_samples_set_silence(frame_->data, frames, silence, destination_.nChannels,
                           codec_->sample_fmt);
  frame_->pts = samplesSent_;
  // Silence counts as well, so timestamps stay continuous.
  samplesSent_ += frame_->nb_samples;
  if (avcodec_send_frame(codec_, frame_) < 0) return MMSYSERR_ERROR;
  return ReceivePackets();
}

// Empties the encoder after each send, so the next send is not turned away for unread output.
// Needing more input and having reached the end are both normal ways to stop.
MMRESULT AcmStream::ReceivePackets() {
  for (;;) {
    int r = avcodec_receive_packet(codec_, packet_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return MMSYSERR_NOERROR;
    if (r < 0) return MMSYSERR_ERROR;
    // Once everything queued has been delivered, the buffer starts again from the front instead of
    // growing.
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pendingAt_ = 0;
    }
    pending_.insert(pending_.end(), packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
  }
}

// Draining the resampler comes first, because its last frames still have to pass through the
// encoder. ended_ is set only when every step succeeded.
MMRESULT AcmStream::Flush() {
  // What the resampler holds back, then the codec's last frame and what its delay kept.
  const int channels = destination_.nChannels;
  for (;;) {
    int room = swr_get_out_samples(resampler_, 0);
    if (room <= 0) break;
    int bytes =
        av_samples_get_buffer_size(nullptr, channels, room, AVSampleFormat(middleFormat_), 1);
    if (bytes < 0) return MMSYSERR_ERROR;
    resampled_.resize(size_t(bytes));
    uint8_t* planes[2] = {nullptr, nullptr};
    av_samples_fill_arrays(planes, nullptr, resampled_.data(), channels, room,
                           AVSampleFormat(middleFormat_), 1);
    // A null input asks the resampler for its held frames; the loop stops when none come.
    int got = swr_convert(resampler_, planes, room, nullptr, 0);
    if (got < 0) return MMSYSERR_ERROR;
    if (got == 0) break;
    MMRESULT r = Emit(planes, got);
    if (r != MMSYSERR_NOERROR) return r;
  }
  if (encoder_) {
    MMRESULT r = EncodeFrames(true);
    if (r != MMSYSERR_NOERROR) return r;
  }
  ended_ = true;
  return MMSYSERR_NOERROR;
}

// Copies what fits and keeps the rest: with 130 bytes waiting and room for 100, the other 30 go
// out on the next call. pendingAt_ marks the first undelivered byte and never passes the end of
// pending_.
uint32_t AcmStream::Deliver(uint8_t* destination, uint32_t room) {
  size_t count = std::min<size_t>(room, pending_.size() - pendingAt_);
  if (count) std::memcpy(destination, pending_.data() + pendingAt_, count);
  pendingAt_ += count;
  if (pendingAt_ == pending_.size()) {
    pending_.clear();
    pendingAt_ = 0;
  }
  return uint32_t(count);
}

}  // namespace platform::acm

}  // namespace corvane
