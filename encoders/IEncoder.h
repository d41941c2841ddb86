// The contract every output format implements: tag texts, then Init, Encode blocks, DeInit.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

class IEncoder {
 public:
  virtual ~IEncoder() = default;

  // Tag texts; an empty text means the tag is absent. Each format writes what it carries.
  virtual void Title(const std::string& s) = 0;
  virtual std::string Title() const = 0;
  virtual void Album(const std::string& s) = 0;
  virtual std::string Album() const = 0;
  virtual void Artist(const std::string& s) = 0;
  virtual std::string Artist() const = 0;
  virtual void SongYear(const std::string& s) = 0;
  virtual std::string SongYear() const = 0;
  virtual void Genre(const std::string& s) = 0;
  virtual std::string Genre() const = 0;
  virtual void Comment(const std::string& s) = 0;
  virtual std::string Comment() const = 0;
  virtual void TrackNr(const std::string& s) = 0;
  virtual std::string TrackNr() const = 0;
  virtual void EncodedBy(const std::string& s) = 0;
  virtual std::string EncodedBy() const = 0;
  virtual void LinkTo(const std::string& s) = 0;
  virtual std::string LinkTo() const = 0;
  virtual void Copyright(const std::string& s) = 0;
  virtual std::string Copyright() const = 0;
  virtual void Composer(const std::string& s) = 0;
  virtual std::string Composer() const = 0;
  virtual void OrigArtist(const std::string& s) = 0;
  virtual std::string OrigArtist() const = 0;
  // The track's ISRC; formats with tags write it only when it is not empty.
  virtual void ISRC(const std::string& s) = 0;
  virtual std::string ISRC() const = 0;

  // Output bytes of the current or last run.
  virtual double BytesProcessed() const = 0;
  // File-name extension without the dot: "wav", "mp3", "ogg", "ape", "wma".
  virtual std::string Extension() const = 0;

  // Completes and closes the output; 0 after a run.
  virtual int32_t DeInit() = 0;
  // Creates FileName (replacing it) for PCM of the given shape; sets BufferSize, the most
  // bytes one Encode takes. 0 when the run is open, else the format's failure code.
  virtual int32_t Init(const std::string& FileName, int32_t SampleRate, int16_t Channels,
                       int16_t BitsPerSample, int32_t& BufferSize) = 0;
  // Takes 1 to BufferSize bytes of interleaved little-endian PCM; 0 to go on.
  virtual int32_t Encode(const uint8_t* Samples, int32_t ByteCount) = 0;
  // Why Init fails when no file is to blame (a codec library that could not be loaded), in
  // words for the user; empty when there is nothing more to say.
  virtual std::string FailureText() const { return {}; }
};

}  // namespace corvane
