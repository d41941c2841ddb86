#include "encoders/EncWAV.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "corvane/CdAudio.h"

namespace corvane {

namespace {

constexpr size_t kInitialFormatBuffer = 131072;
constexpr int32_t kOggVorbisFormatLength = 2822;
// The RIFF size field (file length - 8) is 32 bits wide.
constexpr uint64_t kLargestRiffFile = 0xFFFFFFFFull + 8;
// The size a header gives when the length is not known: readers take the audio to the end.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

// The INFO items the tag texts become, in the order they are written.
struct InfoRow {
  char id[5];
  std::string cEncoderTags::*text;
};

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void Append(std::vector<uint8_t>& out, const char* id, uint32_t size) {
  out.insert(out.end(), id, id + 4);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
}

bool StartsWithOggVorbis(const std::string& text) {
  std::string head = text.substr(0, 10);
  for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
  return head == "ogg vorbis";
}

}  // namespace

EncWAV::EncWAV(std::shared_ptr<mdlACM::Catalogue> catalogue)
    : catalogue_(catalogue ? std::move(catalogue) : std::make_shared<mdlACM::Catalogue>()),
      formatBuffer_(kInitialFormatBuffer) {
  WAVEFORMATEX pcm = MakePCMFormat(kCdSampleRate, kCdChannels, kCdBitsPerSample);
  SetFormat(&pcm, sizeof pcm, "PCM", kCdFormatDescription);
}

EncWAV::~EncWAV() {
  DeInit();
}

void EncWAV::SetFormatX(int32_t SampleRate, int16_t Channels, int16_t BitsPerSample) {
  WAVEFORMATEX pcm =
      MakePCMFormat(uint32_t(SampleRate), uint16_t(Channels), uint16_t(BitsPerSample));
  SetFormat(&pcm, sizeof pcm, "PCM", "");
}

void EncWAV::SetFormatACM(const std::string& TagText, const std::string& FormatText) {
  mdlACM::Catalogue& catalogue = *catalogue_;
  mdlACM::FindACMFormat(catalogue, TagText, FormatText);
  // After an "ogg vorbis" selection the found length may exceed the kept record: only the
  // bytes the record has are copied.
  size_t kept = std::min(size_t(std::max(catalogue.FoundLength, 0)), catalogue.FoundFormat.size());
  if (kept > formatBuffer_.size()) formatBuffer_.resize(kept);
  std::copy_n(catalogue.FoundFormat.begin(), kept, formatBuffer_.begin());
  if (StartsWithOggVorbis(TagText)) {
    if (formatBuffer_.size() < size_t(kOggVorbisFormatLength))
      formatBuffer_.resize(kOggVorbisFormatLength);
    formatBuffer_[4] = 0x44;  // 44,100 in the low half of nSamplesPerSec
    formatBuffer_[5] = 0xAC;
    catalogue.FoundLength = kOggVorbisFormatLength;
  }
  // No search has ever found anything: the format stays what it was.
  if (catalogue.FoundLength <= 0) return;
  if (size_t(catalogue.FoundLength) > formatBuffer_.size())
    formatBuffer_.resize(catalogue.FoundLength);
  formatLength_ = catalogue.FoundLength;
}

void EncWAV::SetFormat(const void* Format, int32_t Length, const std::string& Label,
                       const std::string& Description) {
  if (Length < 0) return;
  if (size_t(Length) > formatBuffer_.size()) formatBuffer_.resize(size_t(Length));
  if (Length) std::memcpy(formatBuffer_.data(), Format, size_t(Length));
  formatLength_ = Length;
  formatLabel_ = Label;
  formatDescription_ = Description;
}

int32_t EncWAV::Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
                     int16_t BitsPerSample, int32_t& BufferSize) {
  DeInit();  // a run still open is completed, not leaked
  WAVEFORMATEX input =
      MakePCMFormat(uint32_t(SampleRate), uint16_t(Channels), uint16_t(BitsPerSample));
  auto output = reinterpret_cast<const WAVEFORMATEX*>(formatBuffer_.data());
  if (acmStreamOpen(&stream_, nullptr, &input, output, nullptr, 0, 0, 0) != 0) {
    stream_ = nullptr;
    return kCannotConvert;
  }
  // PCM written in the shape it comes in needs no conversion: the blocks go to the file as
  // they are (the stream stays open, as it tells the format is one the manager makes).
  copies_ = output->wFormatTag == WAVE_FORMAT_PCM && output->nChannels == input.nChannels &&
            output->nSamplesPerSec == input.nSamplesPerSec &&
            output->wBitsPerSample == input.wBitsPerSample &&
            output->nBlockAlign == input.nBlockAlign;
  if (acmStreamSize(stream_, kSourceCapacity, &destinationSize_, ACM_STREAMSIZEF_SOURCE) != 0) {
    Close();
    return kCannotConvert;
  }
  sourceBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(kSourceCapacity);
  destinationBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(destinationSize_);
  streamHeader_ = ACMSTREAMHEADER{};
  streamHeader_.cbStruct = sizeof streamHeader_;
  streamHeader_.pbSrc = sourceBuffer_.get();
  streamHeader_.cbSrcLength = kSourceCapacity;
  streamHeader_.pbDst = destinationBuffer_.get();
  streamHeader_.cbDstLength = destinationSize_;
  if (acmStreamPrepareHeader(stream_, &streamHeader_, 0) != 0) {
    Close();
    return kCannotConvert;
  }
  BufferSize = 8000;

  outputFile_ = FileOpen(FileName, GENERIC_WRITE, SHARE_READ_WRITE, CREATE_ALWAYS);
  if (outputFile_.Handle == -1) {
    Close();
    return kFileNotCreated;
  }
  carried_ = 0;
  pending_.clear();
  fileLength_ = 0;
  dataLength_ = 0;
  writeFailure_ = 0;
  bytesProcessed_ = 0;
  runFormat_.assign(formatBuffer_.begin(), formatBuffer_.begin() + formatLength_);
  runWritesHeader_ = writeWAVHeader_;
  info_ = runWritesHeader_ ? InfoChunk() : std::vector<uint8_t>();
  seekable_ = FileSeek(outputFile_, 0, FILE_CURRENT) != -1;
  if (runWritesHeader_ && !seekable_) {
    if (int32_t r = WriteStreamHeader()) {
      Close();
      return r;
    }
  } else if (runWritesHeader_) {
    std::vector<uint8_t> placeholder(runFormat_.size() + 28, 0);
    int32_t written = FileWrite(outputFile_, placeholder.data(), int32_t(placeholder.size()));
    if (written != int32_t(placeholder.size())) {
      Close();
      return kWriteFailed;
    }
    fileLength_ = placeholder.size();
  }
  return 0;
}

int32_t EncWAV::Encode(const uint8_t* Samples, int32_t ByteCount) {
  if (ByteCount > kSourceCapacity || ByteCount < 0) return kBlockTooLarge;
  if (!stream_) return kConversionFailed;
  if (writeFailure_) return writeFailure_;
  const uint32_t count = uint32_t(ByteCount);
  if (copies_) return WriteAudio(Samples, count);
  uint32_t offset = 0;
  for (;;) {
    // What the last conversion left stays in front of the new bytes: block codecs take
    // whole blocks only.
    uint32_t take = std::min(count - offset, uint32_t(kSourceCapacity) - carried_);
    if (take) std::memcpy(sourceBuffer_.get() + carried_, Samples + offset, take);
    carried_ += take;
    offset += take;
    if (int32_t r = Convert(ACM_STREAMCONVERTF_BLOCKALIGN)) return r;
    bool progress = streamHeader_.cbSrcLengthUsed || streamHeader_.cbDstLengthUsed;
    // A full destination may mean the stream holds more for the next call.
    bool more = streamHeader_.cbDstLengthUsed == destinationSize_;
    if (offset == count && !more) return 0;
    if (!progress && carried_ == uint32_t(kSourceCapacity)) return kConversionFailed;
  }
}

int32_t EncWAV::Convert(uint32_t flags) {
  streamHeader_.cbSrcLength = carried_;
  streamHeader_.cbDstLength = destinationSize_;
  MMRESULT r = acmStreamConvert(stream_, &streamHeader_, flags);
  uint32_t used = std::min(streamHeader_.cbSrcLengthUsed, carried_);
  if (r != 0 && used == 0 && streamHeader_.cbDstLengthUsed == 0) return kConversionFailed;
  std::memmove(sourceBuffer_.get(), sourceBuffer_.get() + used, carried_ - used);
  carried_ -= used;
  return WriteAudio(destinationBuffer_.get(), streamHeader_.cbDstLengthUsed);
}

int32_t EncWAV::WriteAudio(const uint8_t* data, uint32_t count) {
  if (writeFailure_) return writeFailure_;
  if (count == 0) return 0;
  // A header cannot describe more: refuse rather than write sizes that wrap. The INFO chunk
  // and the pad byte before it still have to fit behind the audio.
  const uint64_t trailer = info_.empty() ? 0 : info_.size() + 1;
  if (runWritesHeader_ && seekable_ &&
      fileLength_ + pending_.size() + count + trailer > kLargestRiffFile) {
    writeFailure_ = kFileTooLarge;
    return writeFailure_;
  }
  // Gathered into large writes: the converter hands over a few kilobytes at a time. A
  // write that fails shows in the Encode or DeInit that makes it. A stream (a pipe) gets each
  // block at once: its reader is waiting for it, and may go away meanwhile.
  pending_.insert(pending_.end(), data, data + count);
  bytesProcessed_ += count;
  return pending_.size() >= kWriteChunk || !seekable_ ? FlushAudio() : 0;
}

int32_t EncWAV::FlushAudio() {
  if (writeFailure_ || pending_.empty()) return writeFailure_;
  int32_t written = FileWrite(outputFile_, pending_.data(), int32_t(pending_.size()));
  written = std::max(written, 0);
  fileLength_ += uint32_t(written);
  dataLength_ += uint32_t(written);
  if (written != int32_t(pending_.size())) {
    // What the file did not take is not counted as written.
    bytesProcessed_ -= double(pending_.size() - size_t(written));
    writeFailure_ = kWriteFailed;
  }
  pending_.clear();
  return writeFailure_;
}

int32_t EncWAV::DeInit() {
  if (!stream_ && outputFile_.Handle == -1) return 0;
  int32_t result = 0;
  if (stream_ && outputFile_.Handle != -1) {
    // The end of the source: a part block (padded) and what the codec still holds go out
    // before the header is written.
    for (;;) {
      result = Convert(ACM_STREAMCONVERTF_END);
      if (result || (!streamHeader_.cbSrcLengthUsed && !streamHeader_.cbDstLengthUsed)) break;
    }
  }
  if (outputFile_.Handle != -1) {
    int32_t r = FlushAudio();
    if (!result) result = r;
  }
  if (runWritesHeader_ && seekable_ && outputFile_.Handle != -1) {
    // The tags follow the audio, after the pad byte a chunk of odd size is owed.
    if (!info_.empty() && !writeFailure_) {
      std::vector<uint8_t> trailer(dataLength_ % 2, 0);
      trailer.insert(trailer.end(), info_.begin(), info_.end());
      if (FileWrite(outputFile_, trailer.data(), int32_t(trailer.size())) ==
          int32_t(trailer.size()))
        fileLength_ += trailer.size();
      else if (!result)
        result = kWriteFailed;
    }
    int32_t r = UpdateWAVHeader();
    if (!result) result = r;
  }
  Close();
  return result;
}

std::vector<uint8_t> EncWAV::InfoChunk() const {
  static const InfoRow kInfo[] = {
      {"INAM", &EncWAV::Title_},    {"IART", &EncWAV::Artist_}, {"IPRD", &EncWAV::Album_},
      {"ICRD", &EncWAV::SongYear_}, {"IGNR", &EncWAV::Genre_},  {"ICMT", &EncWAV::Comment_},
      {"ITRK", &EncWAV::TrackNr_},
  };
  std::vector<uint8_t> items;
  for (const InfoRow& row : kInfo) {
    const std::string& text = this->*row.text;
    if (text.empty()) continue;
    // Each text ends in a zero byte and each item is padded to an even length.
    Append(items, row.id, uint32_t(text.size() + 1));
    items.insert(items.end(), text.begin(), text.end());
    items.push_back(0);
    if (items.size() % 2) items.push_back(0);
  }
  if (items.empty()) return items;
  std::vector<uint8_t> chunk;
  Append(chunk, "LIST", uint32_t(items.size() + 4));
  chunk.insert(chunk.end(), {'I', 'N', 'F', 'O'});
  chunk.insert(chunk.end(), items.begin(), items.end());
  return chunk;
}

int32_t EncWAV::WriteStreamHeader() {
  std::vector<uint8_t> head;
  Append(head, "RIFF", kUnknownSize);
  head.insert(head.end(), {'W', 'A', 'V', 'E'});
  Append(head, "fmt ", uint32_t(runFormat_.size()));
  head.insert(head.end(), runFormat_.begin(), runFormat_.end());
  // The format chunk of a codec can be odd in size; the next chunk starts on an even byte.
  if (runFormat_.size() % 2) head.push_back(0);
  head.insert(head.end(), info_.begin(), info_.end());
  Append(head, "data", kUnknownSize);
  int32_t written = FileWrite(outputFile_, head.data(), int32_t(head.size()));
  if (written != int32_t(head.size())) return kWriteFailed;
  fileLength_ = head.size();
  return 0;
}

int32_t EncWAV::UpdateWAVHeader() {
  // The length written is counted: a seek cannot tell lengths past 2 GiB.
  const uint32_t length = uint32_t(fileLength_);
  const uint32_t format = uint32_t(runFormat_.size());
  if (FileSeek(outputFile_, 0, FILE_BEGIN) != 0) return kWriteFailed;
  uint8_t head[20];
  std::memcpy(head, "RIFF", 4);
  Put32(head + 4, length - 8);
  std::memcpy(head + 8, "WAVEfmt ", 8);
  Put32(head + 16, format);
  uint8_t data[8];
  std::memcpy(data, "data", 4);
  Put32(data + 4, uint32_t(dataLength_));
  bool ok = FileWrite(outputFile_, head, 20) == 20 &&
            FileWrite(outputFile_, runFormat_.data(), int32_t(format)) == int32_t(format) &&
            FileWrite(outputFile_, data, 8) == 8;
  return ok ? 0 : kWriteFailed;
}

void EncWAV::Close() {
  FileClose(outputFile_);
  if (stream_) {
    // Unprepared with the lengths it was prepared with.
    streamHeader_.cbSrcLength = kSourceCapacity;
    streamHeader_.cbDstLength = destinationSize_;
    acmStreamUnprepareHeader(stream_, &streamHeader_, 0);
    acmStreamClose(stream_, 0);
    stream_ = nullptr;
  }
  sourceBuffer_.reset();
  destinationBuffer_.reset();
  pending_.clear();
  pending_.shrink_to_fit();
  carried_ = 0;
}

}  // namespace corvane
