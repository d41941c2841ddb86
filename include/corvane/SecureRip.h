// What the ripper control tells a host about how exact a rip was: the checksums of the
// audio it read, the outcome of reading the track twice (test and copy), and the disc's
// identity in the AccurateRip database (corvane/cAccurateRip.h looks it up there).
// Plain records: hosts copy them freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The checksums of one rip's audio: 44.1 kHz 16-bit stereo PCM exactly as the drive
// delivered it after the read offset correction, before any conversion to the output
// format. One sample is 4 bytes (left, then right, each 16-bit little-endian).
struct TrackChecksums {
  // True after a rip that ended with Done; otherwise every field is 0 or false.
  bool Valid = false;
  // The track ripped.
  int32_t Track = 0;
  // Stereo samples the checksums cover.
  int64_t Samples = 0;
  // The rip covered the whole track (no ConvertStartFromSec or ConvertLengthSec range cut
  // it): only then do the AccurateRip fields hold the track's values; they are 0 otherwise.
  bool WholeTrack = false;
  // CRC-32 (as zip and `crc32` compute it) of the PCM bytes.
  uint32_t CRC32 = 0;
  // The same with every 16-bit sample whose value is 0 left out (each channel on its own).
  uint32_t CRC32NoSilence = 0;
  // AccurateRip checksums: the sum of each sample (as a 32-bit number, right channel in
  // the high half) times its position in the track counting from 1; version 1 keeps the
  // low 32 bits of each product, version 2 adds the high 32 bits as well. The disc's first
  // track leaves out its first 2,939 samples, its last audio track its last 2,940.
  uint32_t AccurateRipV1 = 0;
  uint32_t AccurateRipV2 = 0;
  // The version 1 sum over frame 450 of the track alone (samples 264,600 to 265,187, with
  // multipliers 1 to 588), which the database keeps to find a drive's offset; 0 for a track
  // shorter than 451 frames.
  uint32_t AccurateRipFrame450 = 0;
};

// The outcome of a rip with TestAndCopy on: the track was read twice and compared sector
// by sector, and the sectors that differed were read again until two reads agreed.
struct TestAndCopyResult {
  // True after a rip with TestAndCopy on that ended with Done; otherwise every field is 0.
  bool Tested = false;
  // CRC-32 of the PCM of the first read (the test) and of what the rip delivered (the copy,
  // after its re-reads; equal to TrackChecksums::CRC32).
  uint32_t TestCRC32 = 0;
  uint32_t CopyCRC32 = 0;
  // TestCRC32 == CopyCRC32: both reads gave the same audio.
  bool Match = false;
  // Sectors whose copy read differed from their test read.
  int32_t SectorsDiffered = 0;
  // Sector reads spent on reading those again.
  int32_t SectorRereads = 0;
  // Sectors no two reads of which agreed within TestAndCopyRetries re-reads: the copy holds
  // the last read of each, which may be wrong. 0 means every sector was read the same way
  // twice. Their block addresses, in disc order, follow.
  int32_t SectorsUnresolved = 0;
  std::vector<int32_t> UnresolvedSectors;
};

// A disc as the AccurateRip database knows it, from its table of contents.
struct AccurateRipDiscID {
  int32_t TrackCount = 0;
  // The sum of every track's first block and the lead-out's.
  uint32_t Id1 = 0;
  // The sum of each track's first block (1 for a track at block 0) times its number, plus
  // the lead-out's block times the track count + 1.
  uint32_t Id2 = 0;
  // The disc's CDDB (freedb) disc ID.
  uint32_t FreedbId = 0;
  // Where the database keeps the disc, below its base address: the last three hexadecimal
  // digits of Id1 as folders, lowest first, then the file named by the track count and the
  // three IDs in lower-case hexadecimal. Id1 0x0012ab3c on 12 tracks:
  // "/c/3/b/dBAR-012-0012ab3c-00a1b2c3-b70d3a0c.bin".
  std::string Path;
};

}  // namespace corvane
