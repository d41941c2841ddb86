#include "platform/wmf/AsfAudioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/FileFailure.h"
#include "platform/QuietBrokenPipe.h"
#include "platform/FileIdentity.h"
#include "platform/devices/DeviceIo.h"
#include "platform/devices/ErrnoMap.h"
#include "platform/wmf/AsfHeader.h"

#include "platform/ffmpeg/FFmpeg.h"

namespace corvane {

namespace platform::wmf {

namespace {

// The errno value behind an FFmpeg error code; 0 for FFmpeg's own codes.
int ErrnoOf(int averror) {
  constexpr int kLargestErrno = 4095;
  int e = -averror;
  return e > 0 && e <= kLargestErrno ? e : 0;
}

HRESULT FromAv(int averror) {
  if (averror >= 0) return S_OK;
  if (averror == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  if (averror == AVERROR(EINVAL)) return E_INVALIDARG;
  // A file's failure says what the device layer would say of it; the only file here is
  // the one being created.
  if (int error = ErrnoOf(averror)) return HRESULT_FROM_WIN32(ErrorFromCreateErrno(error));
  return E_FAIL;
}

// A failure of the file itself, noted with its reason and path.
HRESULT FileFailed(int averror, const std::string& path) {
  NoteFileFailure(ErrnoOf(averror), path);
  return FromAv(averror);
}

constexpr int kNoReader = -2;

// A pipe at `path` opened for writing without waiting: its descriptor, kNoReader (noted as
// the file's failure) when nobody reads it, and -1 when `path` is no pipe.
int OpenPipeWithReader(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 || errno != ENXIO) return fd;
  NoteFileFailure(ENXIO, path, "no program is reading from the pipe");
  return kNoReader;
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

HRESULT OpenEncoder(const char* name, uint32_t bitrate, uint32_t sampleRate, uint16_t channels,
                    CodecPtr* out) {
  if (!ffmpeg::Available()) return E_FAIL;
  const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
  if (!codec) return E_FAIL;
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return E_OUTOFMEMORY;
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->sample_rate = int(sampleRate);
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->bit_rate = bitrate;
  ctx->time_base = AVRational{1, int(sampleRate)};
  int r = avcodec_open2(ctx.get(), codec, nullptr);
  if (r < 0) return FromAv(r);
  *out = std::move(ctx);
  return S_OK;
}

// Packets that hold whole codec blocks with no padding. The muxer never splits an audio
// block once a packet holds one, so its fixed 3,200 bytes waste up to half the file at
// high rates. k blocks of B bytes fill k * (B + 17) + 12 bytes exactly (payload and packet
// headers of the muxer); a single block takes B + 26.
int PacketSize(int blockAlign) {
  constexpr int kTarget = 3200, kMultiPayloadHead = 17, kMultiPacketRest = 12,
                kSinglePacketHead = 26, kMostPayloads = 63;
  int k = std::min((kTarget - kMultiPacketRest) / (blockAlign + kMultiPayloadHead), kMostPayloads);
  if (k >= 2) return k * (blockAlign + kMultiPayloadHead) + kMultiPacketRest;
  return blockAlign + kSinglePacketHead;
}

}  // namespace

struct AsfAudioFile::Session {
  CodecPtr codec;
  AVFormatContext* format = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  uint8_t** converted = nullptr;  // planar float after the resampler
  int convertedRoom = 0;          // samples per channel
  int64_t samplesSent = 0;
  uint16_t inputBlockAlign = 0;
  std::string path;

  ~Session() {
    QuietBrokenPipe quiet;  // closing flushes
    if (converted) av_freep(&converted[0]);
    av_freep(&converted);
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (fifo) av_audio_fifo_free(fifo);
    swr_free(&resampler);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  HRESULT Room(int samples) {
    if (samples <= convertedRoom) return S_OK;
    if (converted) av_freep(&converted[0]);
    av_freep(&converted);
    convertedRoom = 0;
    int r = av_samples_alloc_array_and_samples(&converted, nullptr, codec->ch_layout.nb_channels,
                                               samples, AV_SAMPLE_FMT_FLTP, 0);
    if (r < 0) return FromAv(r);
    convertedRoom = samples;
    return S_OK;
  }

  HRESULT StreamError() const {
    return format->pb && format->pb->error < 0 ? FileFailed(format->pb->error, path) : S_OK;
  }

  // Hands a frame (or the end, nullptr) to the encoder and writes what comes out.
  HRESULT Send(AVFrame* f) {
    int r = avcodec_send_frame(codec.get(), f);
    if (r < 0) return FromAv(r);
    for (;;) {
      r = avcodec_receive_packet(codec.get(), packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
      if (r < 0) return FromAv(r);
      av_packet_rescale_ts(packet, codec->time_base, format->streams[0]->time_base);
      packet->stream_index = 0;
      r = av_write_frame(format, packet);
      av_packet_unref(packet);
      if (r < 0) return FileFailed(r, path);
      if (HRESULT hr = StreamError(); FAILED(hr)) return hr;
    }
  }

  HRESULT EncodeFromFifo(int samples) {
    int r = av_frame_make_writable(frame);
    if (r < 0) return FromAv(r);
    frame->nb_samples = samples;
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), samples) < samples)
      return E_UNEXPECTED;
    frame->pts = samplesSent;
    samplesSent += samples;
    return Send(frame);
  }

  HRESULT Queue(int samples) {
    if (samples <= 0) return S_OK;
    if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), samples) < samples)
      return E_OUTOFMEMORY;
    while (av_audio_fifo_size(fifo) >= codec->frame_size)
      if (HRESULT hr = EncodeFromFifo(codec->frame_size); FAILED(hr)) return hr;
    return S_OK;
  }

  HRESULT Finish() {
    int tail = swr_get_out_samples(resampler, 0);
    if (tail > 0) {
      if (HRESULT hr = Room(tail); FAILED(hr)) return hr;
      int got = swr_convert(resampler, converted, tail, nullptr, 0);
      if (got < 0) return FromAv(got);
      if (HRESULT hr = Queue(got); FAILED(hr)) return hr;
    }
    if (int left = av_audio_fifo_size(fifo); left > 0)
      if (HRESULT hr = EncodeFromFifo(left); FAILED(hr)) return hr;
    if (HRESULT hr = Send(nullptr); FAILED(hr)) return hr;
    if (int r = av_write_trailer(format); r < 0) return FileFailed(r, path);
    avio_flush(format->pb);
    if (HRESULT hr = StreamError(); FAILED(hr)) return hr;
    if (int r = avio_closep(&format->pb); r < 0) return FileFailed(r, path);
    return PlaceContentDescription(path);
  }
};

AsfAudioFile::AsfAudioFile() = default;
AsfAudioFile::~AsfAudioFile() = default;

HRESULT AsfAudioFile::Describe(const char* encoder, uint32_t bitrate, uint32_t sampleRate,
                               uint16_t channels, AsfCodecFacts* facts) {
  if (!facts) return E_POINTER;
  CodecPtr ctx;
  if (HRESULT hr = OpenEncoder(encoder, bitrate, sampleRate, channels, &ctx); FAILED(hr)) return hr;
  facts->blockAlign = uint16_t(ctx->block_align);
  facts->codecData.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  return S_OK;
}

HRESULT AsfAudioFile::Open(const AsfAudioSetup& setup) {
  if (session_) return NS_E_INVALID_REQUEST;
  if (!ffmpeg::Available()) return E_FAIL;
  QuietBrokenPipe quiet;
  const WAVEFORMATEX& in = setup.input;
  if (in.wFormatTag != WAVE_FORMAT_PCM || (in.wBitsPerSample != 8 && in.wBitsPerSample != 16) ||
      in.nChannels < 1 || in.nChannels > 2 || in.nSamplesPerSec == 0 ||
      in.nBlockAlign != in.nChannels * in.wBitsPerSample / 8)
    return ASF_E_BADMEDIATYPE;

  auto s = std::make_unique<Session>();
  s->path = setup.path;
  s->inputBlockAlign = in.nBlockAlign;
  HRESULT hr =
      OpenEncoder(setup.encoder, setup.bitrate, setup.sampleRate, setup.channels, &s->codec);
  if (FAILED(hr)) return hr;
  AVCodecContext* codec = s->codec.get();

  if (avformat_alloc_output_context2(&s->format, nullptr, "asf", nullptr) < 0 || !s->format)
    return E_FAIL;
  AVStream* stream = avformat_new_stream(s->format, nullptr);
  if (!stream) return E_OUTOFMEMORY;
  if (int r = avcodec_parameters_from_context(stream->codecpar, codec); r < 0) return FromAv(r);
  stream->time_base = codec->time_base;
  for (const AsfAttribute& a : setup.attributes)
    if (int r = av_dict_set(&s->format->metadata, a.name.c_str(), a.value.c_str(), 0); r < 0)
      return FromAv(r);
  av_opt_set_int(s->format->priv_data, "packet_size", PacketSize(codec->block_align), 0);

  // A file this run makes itself may go again if the run cannot start; whatever stood at
  // the path before (the user's file, a device) stays.
  std::optional<FileIdentity> created = CreateNewFile(setup.path);
  // A pipe that nobody reads would hold FFmpeg's open, and the host's thread, for ever: it
  // is tried without waiting first, and held open meanwhile so that the reader stays.
  Descriptor reader{OpenPipeWithReader(setup.path)};
  if (reader.fd == kNoReader) return HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
  // The file protocol by name: a path is never read as another protocol's address.
  int r = avio_open(&s->format->pb, ("file:" + setup.path).c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    HRESULT why = FileFailed(r, setup.path);
    if (created) RemoveCreatedFile(setup.path, *created);
    return why;
  }
  auto failed = [&](HRESULT why) {
    avio_closep(&s->format->pb);
    if (created) RemoveCreatedFile(setup.path, *created);  // no half-made file left behind
    return why;
  };
  if ((r = avformat_write_header(s->format, nullptr)) < 0) return failed(FileFailed(r, setup.path));
  avio_flush(s->format->pb);
  if (FAILED(hr = s->StreamError())) return failed(hr);

  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, in.nChannels);
  r = swr_alloc_set_opts2(&s->resampler, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, codec->sample_rate,
                          &inLayout, in.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                          int(in.nSamplesPerSec), 0, nullptr);
  if (r < 0 || (r = swr_init(s->resampler)) < 0) return failed(FromAv(r));
  s->fifo =
      av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, codec->ch_layout.nb_channels, codec->frame_size);
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->fifo || !s->frame || !s->packet) return failed(E_OUTOFMEMORY);
  s->frame->format = AV_SAMPLE_FMT_FLTP;
  s->frame->sample_rate = codec->sample_rate;
  s->frame->nb_samples = codec->frame_size;
  if ((r = av_channel_layout_copy(&s->frame->ch_layout, &codec->ch_layout)) < 0 ||
      (r = av_frame_get_buffer(s->frame, 0)) < 0)
    return failed(FromAv(r));
  // Decoders give out nothing for a stream's first block, which FFmpeg's encoder fills with
  // the first audio: one block of silence ahead keeps the audio whole and in place.
  if (FAILED(hr = s->Room(codec->frame_size))) return failed(hr);
  av_samples_set_silence(s->converted, 0, codec->frame_size, codec->ch_layout.nb_channels,
                         AV_SAMPLE_FMT_FLTP);
  if (FAILED(hr = s->Queue(codec->frame_size))) return failed(hr);
  session_ = std::move(s);
  return S_OK;
}

HRESULT AsfAudioFile::Write(const uint8_t* pcm, uint32_t bytes) {
  if (!session_) return NS_E_INVALID_REQUEST;
  QuietBrokenPipe quiet;
  Session& s = *session_;
  if (bytes % s.inputBlockAlign != 0) return E_INVALIDARG;
  int frames = int(bytes / s.inputBlockAlign);
  if (frames == 0) return S_OK;
  if (!pcm) return E_POINTER;
  int room = swr_get_out_samples(s.resampler, frames);
  if (room < 0) return FromAv(room);
  if (HRESULT hr = s.Room(room); FAILED(hr)) return hr;
  const uint8_t* planes[] = {pcm};
  int got = swr_convert(s.resampler, s.converted, room, planes, frames);
  if (got < 0) return FromAv(got);
  if (HRESULT hr = s.Queue(got); FAILED(hr)) return hr;
  // To disk with every sample: the file shows its growth, and a full disk is told at once
  // rather than a quarter megabyte later.
  avio_flush(s.format->pb);
  return s.StreamError();
}

HRESULT AsfAudioFile::Close() {
  if (!session_) return NS_E_INVALID_REQUEST;
  QuietBrokenPipe quiet;
  HRESULT hr = session_->Finish();
  session_.reset();
  return hr;
}

}  // namespace platform::wmf

}  // namespace corvane
