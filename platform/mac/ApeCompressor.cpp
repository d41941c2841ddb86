#include "platform/mac/ApeCompressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/FileFailure.h"
#include "platform/PosixIo.h"
#include "platform/mac/MACDll.h"

namespace corvane {

namespace platform::mac {

namespace {

// With the length open, the seek table is sized for a full CD's worth of audio; a longer
// run moves the frames up at the end to make room.
constexpr uint64_t kReservedSeconds = 80 * 60;
constexpr size_t kMoveChunk = 1 << 20;

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

bool Supported(const WAVEFORMATEX& f) {
  const bool bits = f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24;
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) && bits &&
         f.nSamplesPerSec > 0 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

}  // namespace

ApeCompressor::~ApeCompressor() {
  Close();
}

void ApeCompressor::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int32_t ApeCompressor::Start(const char* path, const WAVEFORMATEX* format, int32_t maxAudioBytes,
                             int32_t level, const void* header, int32_t headerBytes) {
  if (state_ != State::Fresh) return APE_ERROR_WRONG_STATE;
  if (!path || !*path || !format || headerBytes < -1 || (headerBytes > 0 && !header))
    return APE_ERROR_BAD_ARGUMENT;
  if (!Supported(*format)) return APE_ERROR_UNSUPPORTED;

  format_ = *format;
  level_ = &LevelFor(level);
  blocksPerFrame_ = blocksPerFrameWanted_ ? blocksPerFrameWanted_ : level_->blocksPerFrame;
  const uint64_t frameBytes = uint64_t(blocksPerFrame_) * format_.nBlockAlign;
  if (frameBytes > INT32_MAX) return APE_ERROR_UNSUPPORTED;
  frameBytes_ = uint32_t(frameBytes);

  const uint64_t blocks = maxAudioBytes > 0 ? uint64_t(maxAudioBytes) / format_.nBlockAlign
                                            : kReservedSeconds * format_.nSamplesPerSec;
  seekEntries_ = uint32_t(std::max<uint64_t>(1, (blocks + blocksPerFrame_ - 1) / blocksPerFrame_));
  storesWavHeader_ = headerBytes > 0;
  const uint8_t* h = static_cast<const uint8_t*>(header);
  wavHeader_.assign(h, h + (storesWavHeader_ ? headerBytes : 0));

  fd_ = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    NoteFileFailure(errno, path);
    return APE_ERROR_CREATE_FILE;
  }
  // The head is written last, at the front: a pipe cannot take that, and would only say
  // "Illegal seek".
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    ::close(std::exchange(fd_, -1));
    NoteFileFailure(ESPIPE, path,
                    "a Monkey's Audio file is completed at its start, which a pipe cannot take");
    return APE_ERROR_CREATE_FILE;
  }
  path_ = path;
  encoder_ = std::make_unique<ApeFrameEncoder>(*level_, format_.nChannels, format_.wBitsPerSample);
  pending_.reserve(frameBytes_);
  end_ = kDescriptorBytes + kHeaderBytes + uint64_t(seekEntries_) * 4 + wavHeader_.size();
  // A head that says "no frames" until the end: a run cut short leaves a file that says so.
  if (int32_t r = WriteHead(0, 0)) {
    Close();
    return r;
  }
  state_ = State::Started;
  return APE_OK;
}

int32_t ApeCompressor::AddData(const uint8_t* data, int32_t bytes) {
  if (state_ != State::Started) return APE_ERROR_WRONG_STATE;
  if (bytes < 0 || (bytes > 0 && !data)) return APE_ERROR_BAD_ARGUMENT;
  if (failure_) return failure_;
  while (bytes > 0) {
    const size_t take = std::min<size_t>(size_t(bytes), frameBytes_ - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    bytes -= int32_t(take);
    // The blocks are coded as they come, so that no call waits for a whole frame.
    const uint32_t whole = uint32_t(pending_.size() / format_.nBlockAlign);
    if (whole > added_) {
      if (!encoder_->Add(pending_.data() + size_t(added_) * format_.nBlockAlign, whole - added_))
        return failure_ = APE_ERROR_UNREPRESENTABLE;
      added_ = whole;
    }
    if (pending_.size() == frameBytes_)
      if (int32_t r = EncodePending(blocksPerFrame_)) return r;
  }
  return APE_OK;
}

int32_t ApeCompressor::EncodePending(uint32_t blocks) {
  frame_.clear();
  // Seek entries are 32-bit offsets, and moving the frames for a larger table adds 4 bytes
  // a frame: refuse a frame that could end up beyond them rather than write a bad index.
  const uint64_t worstStart = end_ + 4 * (uint64_t(frameOffsets_.size()) + 1);
  if (worstStart > UINT32_MAX) return failure_ = APE_ERROR_UNREPRESENTABLE;
  if (!encoder_->End(pending_.data(), blocks, frame_)) return failure_ = APE_ERROR_UNREPRESENTABLE;
  if (WriteAt(end_, frame_.data(), frame_.size()) != APE_OK) {
    // Keep the file to whole frames, so that what was written still decodes; if even that
    // fails, the head written at the end still points at whole frames only.
    [[maybe_unused]] int cut = ::ftruncate(fd_, off_t(end_));
    return failure_ = APE_ERROR_WRITE_FILE;
  }
  frameOffsets_.push_back(end_);
  end_ += frame_.size();
  frameDataBytes_ += frame_.size();
  lastFrameBlocks_ = blocks;
  pending_.erase(pending_.begin(), pending_.begin() + size_t(blocks) * format_.nBlockAlign);
  added_ = 0;
  return APE_OK;
}

int32_t ApeCompressor::Finish(const uint8_t* tail, int32_t tailBytes, int32_t wavTailBytes) {
  if (state_ != State::Started) return APE_ERROR_WRONG_STATE;
  if (tailBytes < 0 || (tailBytes > 0 && !tail) || wavTailBytes < 0 || wavTailBytes > tailBytes)
    return APE_ERROR_BAD_ARGUMENT;
  state_ = State::Finished;

  int32_t result = failure_;
  if (!result) {
    const uint32_t blocks = uint32_t(pending_.size() / format_.nBlockAlign);
    if (blocks) result = EncodePending(blocks);
  }
  // Bytes of a sample frame that never completed cannot be coded: say so.
  if (!result && !pending_.empty()) result = APE_ERROR_PARTIAL_BLOCK;

  const uint64_t frames = frameOffsets_.size();
  if (frames > seekEntries_) {
    const uint64_t shift = 4 * (frames - seekEntries_);
    const uint64_t from = kDescriptorBytes + kHeaderBytes + uint64_t(seekEntries_) * 4;
    if (int32_t r = MoveData(from, from + shift, end_ - from)) {
      Close();
      return r;
    }
    for (uint64_t& offset : frameOffsets_) offset += shift;
    end_ += shift;
    seekEntries_ = uint32_t(frames);
  }
  int32_t written = WriteAt(end_, tail, size_t(tailBytes));
  if (!written) written = WriteHead(frames ? lastFrameBlocks_ : 0, uint32_t(wavTailBytes));
  if (::close(fd_) != 0 && !written) written = APE_ERROR_WRITE_FILE;
  fd_ = -1;
  return result ? result : written;
}

int32_t ApeCompressor::WriteHead(uint32_t finalFrameBlocks, uint32_t wavTailBytes) {
  std::vector<uint8_t> h;
  h.reserve(kDescriptorBytes + kHeaderBytes + size_t(seekEntries_) * 4 + wavHeader_.size());
  h.insert(h.end(), {'M', 'A', 'C', ' '});
  Put16(h, kFileVersion);
  Put16(h, 0);
  Put32(h, kDescriptorBytes);
  Put32(h, kHeaderBytes);
  Put32(h, seekEntries_ * 4);
  Put32(h, uint32_t(wavHeader_.size()));
  Put32(h, uint32_t(frameDataBytes_));
  Put32(h, uint32_t(frameDataBytes_ >> 32));
  Put32(h, wavTailBytes);
  h.insert(h.end(), 16, 0);  // no MD5 is kept

  Put16(h, uint32_t(level_->level));
  Put16(h, storesWavHeader_ ? 0 : kFormatCreateWavHeader);
  Put32(h, blocksPerFrame_);
  Put32(h, finalFrameBlocks);
  Put32(h, uint32_t(frameOffsets_.size()));
  Put16(h, format_.wBitsPerSample);
  Put16(h, format_.nChannels);
  Put32(h, format_.nSamplesPerSec);

  for (uint32_t i = 0; i < seekEntries_; ++i)
    Put32(h, i < frameOffsets_.size() ? uint32_t(frameOffsets_[i]) : 0);
  h.insert(h.end(), wavHeader_.begin(), wavHeader_.end());
  return WriteAt(0, h.data(), h.size());
}

int32_t ApeCompressor::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  if (int error = WriteAllAt(fd_, data, size, offset)) {
    NoteFileFailure(error, path_);
    return APE_ERROR_WRITE_FILE;
  }
  return APE_OK;
}

int32_t ApeCompressor::MoveData(uint64_t from, uint64_t to, uint64_t size) {
  std::vector<uint8_t> chunk(std::min<uint64_t>(size, kMoveChunk));
  // From the end backwards: the target overlaps the source further up.
  while (size > 0) {
    const size_t n = size_t(std::min<uint64_t>(size, chunk.size()));
    size -= n;
    if (ReadExactlyAt(fd_, chunk.data(), n, from + size) != 0) return APE_ERROR_WRITE_FILE;
    if (int32_t r = WriteAt(to + size, chunk.data(), n)) return r;
  }
  return APE_OK;
}

}  // namespace platform::mac

}  // namespace corvane
