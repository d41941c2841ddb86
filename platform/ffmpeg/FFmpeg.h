// FFmpeg, loaded when a path first needs it rather than when the library is loaded: a rip
// that converts nothing (a WAV of CD audio, MP3, Ogg Vorbis, Monkey's Audio) starts without
// FFmpeg's dozens of codec libraries.
//
// Include this instead of FFmpeg's headers. Inside corvane::platform, each FFmpeg function
// used is shadowed by an object of the same name that calls the loaded function, so code
// calls `avcodec_open2(...)` as usual. (Objects rather than functions, so that argument-
// dependent lookup cannot bring FFmpeg's own declarations back into play.)
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <string>
#include <utility>

// Every FFmpeg function the platform calls.
#define CORVANE_FFMPEG_FUNCTIONS(X)                                                           \
  X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read) X(av_audio_fifo_size)   \
  X(av_audio_fifo_write) X(av_channel_layout_copy) X(av_channel_layout_default)              \
  X(av_dict_set) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)                   \
  X(av_frame_make_writable) X(av_frame_unref) X(av_freep) X(av_opt_set_int)                  \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref)            \
  X(av_samples_alloc_array_and_samples) X(av_samples_fill_arrays)                            \
  X(av_samples_get_buffer_size) X(av_samples_set_silence) X(av_write_frame)                  \
  X(av_write_trailer) X(avcodec_alloc_context3) X(avcodec_find_encoder_by_name)              \
  X(avcodec_free_context) X(avcodec_license) X(avcodec_open2)                                \
  X(avcodec_parameters_from_context) X(avcodec_receive_packet) X(avcodec_send_frame)         \
  X(avcodec_version) X(avformat_alloc_output_context2) X(avformat_free_context)              \
  X(avformat_new_stream) X(avformat_write_header) X(avio_closep) X(avio_flush) X(avio_open)  \
  X(swr_alloc_set_opts2) X(swr_close) X(swr_convert) X(swr_free) X(swr_get_out_samples)      \
  X(swr_init) X(swr_set_matrix) X(swresample_license) X(swresample_version)

namespace corvane {

namespace platform {

namespace ffmpeg {

enum class Function {
#define CORVANE_FFMPEG_ENUM(name) name,
  CORVANE_FFMPEG_FUNCTIONS(CORVANE_FFMPEG_ENUM)
#undef CORVANE_FFMPEG_ENUM
};

// Loads the libraries on the first call (thread-safe) and answers whether every function is
// there. Paths that need FFmpeg ask this first and fail cleanly when it answers false.
bool Available();
// Why the libraries could not be loaded; empty when they were.
std::string LoadError();
// The loaded function; calling one that Available() has not vouched for aborts with a
// message rather than jumping to address 0.
void* Address(Function function);

}  // namespace ffmpeg

#define CORVANE_FFMPEG_FORWARD(name)                                                     \
  inline constexpr struct name##_call {                                                  \
    template <typename... Args>                                                          \
    decltype(auto) operator()(Args&&... args) const {                                    \
      using Fn = decltype(&::name);                                                      \
      return reinterpret_cast<Fn>(ffmpeg::Address(ffmpeg::Function::name))(             \
          std::forward<Args>(args)...);                                                  \
    }                                                                                    \
  } name{};
CORVANE_FFMPEG_FUNCTIONS(CORVANE_FFMPEG_FORWARD)
#undef CORVANE_FFMPEG_FORWARD

}  // namespace platform

}  // namespace corvane
