// CD audio as a disc holds it and a drive delivers it: the shape of its PCM, the size of a
// raw sector, and CD time (frames of 1/75 second, addresses in minutes, seconds and
// frames). Constants and compile-time arithmetic only; usable from any thread.
#pragma once

#include <cstdint>

namespace corvane {

// The PCM of an audio CD: 44,100 Hz, two channels, signed 16-bit little-endian samples,
// left first.
constexpr int32_t kCdSampleRate = 44100;
constexpr int16_t kCdChannels = 2;
constexpr int16_t kCdBitsPerSample = 16;
constexpr int32_t kCdBytesPerSampleFrame = kCdChannels * kCdBitsPerSample / 8;
constexpr int32_t kCdBytesPerSecond = kCdSampleRate * kCdBytesPerSampleFrame;  // 176,400

// CD time: a frame is 1/75 second, and one raw audio sector (one block) holds one frame.
constexpr int32_t kCdFramesPerSecond = 75;
constexpr int32_t kCdFramesPerMinute = 60 * kCdFramesPerSecond;
constexpr int32_t kCdSamplesPerSector = kCdSampleRate / kCdFramesPerSecond;       // 588
constexpr int32_t kCdSectorBytes = kCdSamplesPerSector * kCdBytesPerSampleFrame;  // 2,352

// The shape above as the compression manager describes a format (SetACM, GetFormatsByTag).
constexpr char kCdFormatDescription[] = "44.100 kHz, 16 Bit, Stereo";

// Block (LBA) 0 lies at 00:02:00: the 150 frames of the lead-in's end come before it.
constexpr int32_t kCdLeadInFrames = 2 * kCdFramesPerSecond;
// The highest address a table of contents can name, 99:59:74, and its block address.
constexpr int32_t kCdLastFrame = 100 * kCdFramesPerMinute - 1;
constexpr int32_t kCdLastLba = kCdLastFrame - kCdLeadInFrames;
// From this minute on an address stands for a block before block 0, as drives count the
// lead-in: 90:00:00 is block -45,150.
constexpr int32_t kCdLeadInMinute = 90;

struct CdMsf {
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t frames = 0;
};

// A count of frames (not negative) as minutes, seconds and frames.
constexpr CdMsf MsfOfFrames(int32_t frames) {
  return {frames / kCdFramesPerMinute, frames / kCdFramesPerSecond % 60,
          frames % kCdFramesPerSecond};
}

// Minutes, seconds and frames as a count of frames.
constexpr int32_t FramesOfMsf(int32_t minutes, int32_t seconds, int32_t frames) {
  return minutes * kCdFramesPerMinute + seconds * kCdFramesPerSecond + frames;
}

// The block address of an MSF address; from kCdLeadInMinute on, a block before block 0.
constexpr int32_t LbaOfMsf(int32_t minutes, int32_t seconds, int32_t frames) {
  const int32_t count = FramesOfMsf(minutes, seconds, frames) - kCdLeadInFrames;
  return minutes >= kCdLeadInMinute ? count - 100 * kCdFramesPerMinute : count;
}

// The MSF address of a block of the program area (block 0 and after).
constexpr CdMsf MsfOfLba(int32_t lba) {
  return MsfOfFrames(lba + kCdLeadInFrames);
}

}  // namespace corvane
