#include "encoders/EncAPE.h"

#include <vector>

#include "cdrom/mdlHandles.h"
#include "corvane/Error.h"

namespace corvane {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kTooLarge = 3;
constexpr int32_t kFailed = 4;

constexpr uint32_t kTagVersion = 1000;
constexpr uint32_t kFooterBytes = 32;

// The keys of the tag's items, in their order; DeInit gives the texts in the same order and
// the ISRC after them when there is one.
constexpr const char* kTagKeys[] = {"Artist", "Album",       "Title",  "Year",
                                    "Genre",  "TrackNumber", "Comment"};

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

}  // namespace

EncAPE::~EncAPE() {
  try {
    DeInit();
  } catch (const corvane::Error&) {
    // Nothing to report to from here; the audio itself was finished.
  }
}

int32_t EncAPE::Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
                     int16_t BitsPerSample, int32_t& BufferSize) {
  if (FileName.empty() || SampleRate <= 0 || Channels <= 0 || BitsPerSample <= 0) return kFailed;
  if (compressor_) DeInit();
  destination_ = FileName;
  WAVEFORMATEX format =
      MakePCMFormat(uint32_t(SampleRate), uint16_t(Channels), uint16_t(BitsPerSample));
  int32_t error = 0;
  compressor_ = c_APECompress_Create(&error);
  if (error != 0) return kFailed;
  if (c_APECompress_Start(compressor_, destination_.c_str(), &format, -1, CompressionLevel_,
                          nullptr, -1) != 0)
    return kFailed;
  started_ = true;
  BufferSize = kBlockBytes;
  BytesProcessed_ = 0;
  return kOk;
}

int32_t EncAPE::Encode(const uint8_t* Samples, int32_t ByteCount) {
  if (ByteCount > kBlockBytes) return kTooLarge;
  int32_t r = c_APECompress_AddData(compressor_, Samples, ByteCount);
  double size = FileSizeOnDisk();
  if (size >= 0) BytesProcessed_ = size;
  return r == 0 ? kOk : kFailed;
}

int32_t EncAPE::DeInit() {
  // Idle: there is no file of this run to finish or tag (a second tag would land on the
  // first one's file).
  if (!compressor_) return kOk;
  FileClose(sizeProbe_);
  const int32_t finished = c_APECompress_Finish(compressor_, nullptr, 0, 0);
  c_APECompress_Destroy(compressor_);
  compressor_ = nullptr;
  const bool started = started_;
  started_ = false;
  // A compressor that never started wrote no file; a tag alone would make a file of junk.
  if (!started) return kOk;
  const std::string* texts[] = {&Artist_, &Album_,   &Title_,  &SongYear_,
                                &Genre_,  &TrackNr_, &Comment_};
  TagItems items;
  for (size_t i = 0; i < std::size(kTagKeys); ++i) items.push_back({kTagKeys[i], *texts[i]});
  if (!isrc_.empty()) items.push_back({"ISRC", isrc_});
  WriteAPETag(destination_, items);
  // Audio the library could not finish (its last frame, its head) is lost: no success.
  return finished == 0 ? kOk : kFailed;
}

void EncAPE::WriteAPETag(const std::string& file, const TagItems& items) {
  std::vector<uint8_t> tag;
  for (const auto& [key, text] : items) {
    Put32(tag, uint32_t(text.size() + 1));
    Put32(tag, 0);
    tag.insert(tag.end(), key.begin(), key.end());
    tag.push_back(0);
    tag.insert(tag.end(), text.begin(), text.end());
    tag.push_back(0);
  }
  const uint32_t itemBytes = uint32_t(tag.size());
  tag.insert(tag.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
  Put32(tag, kTagVersion);
  Put32(tag, itemBytes + kFooterBytes);
  Put32(tag, uint32_t(items.size()));
  Put32(tag, 0);
  tag.insert(tag.end(), 8, 0);

  FileHandleRec rec = FileOpen(file, ACCESS_READ_WRITE, SHARE_READ_WRITE, OPEN_ALWAYS);
  if (rec.Handle == -1)
    throw corvane::Error(kTagFileError, "Cannot open " + file + " to write its APE tag", "EncAPE");
  // A position past 2 GiB cannot be told, but the move to the end still happened.
  bool atEnd = FileSeek(rec, 0, FILE_END) != -1 || GetLastError() == ERROR_SUCCESS;
  bool written = atEnd && FileWrite(rec, tag.data(), int32_t(tag.size())) == int32_t(tag.size());
  FileClose(rec);
  if (!written)
    throw corvane::Error(kTagFileError, "Cannot write the APE tag of " + file, "EncAPE");
}

double EncAPE::FileSizeOnDisk() {
  // One handle for the run: the size is asked after every block, and opening the file by
  // name each time cost more than the question.
  if (sizeProbe_.Handle == -1)
    sizeProbe_ = FileOpen(destination_, GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING);
  if (sizeProbe_.Handle == -1) return -1;
  int32_t high = 0;
  SetLastError(ERROR_SUCCESS);
  uint32_t low = SetFilePointer(sizeProbe_.Handle, 0, &high, FILE_END);
  bool ok = !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
  return ok ? double((uint64_t(uint32_t(high)) << 32) | low) : -1;
}

}  // namespace corvane
