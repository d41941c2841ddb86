// cCorvane, the ripper control: lists the optical drives (and attached disc images),
// selects one, opens and closes its tray, reads the disc's table of contents, and rips one
// track at a time to a file, reporting progress and the outcome as events.
//
// Threading: a control belongs to the thread that creates it and is used only there. It
// serves its start timer and its yields between blocks on the GLib main context that is
// that thread's default one at creation, so the host must run that context (a GTK or GLib
// application does; a plain program runs a corvane::MainLoop). Events are raised on the
// same thread, synchronously, from inside the call or timer tick that causes them.
//
// Members that need the drive, the converter or the encoders, the encoder settings and the
// codec catalogue among them, work between Init and DeInit; before Init and after DeInit
// they throw corvane::Error (ERR_NOT_INIT), except TrackCount (0) and IsAudioCD (an Error
// event, false).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/CorvaneTypes.h"
#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "corvane/Export.h"
#include "corvane/SecureRip.h"
#include "corvane/cCorvaneEvents.h"

namespace corvane {

class CORVANE_API cCorvane {
 public:
  // `events` receives the control's events; it is not owned and must outlive the control.
  // nullptr: the events go nowhere.
  explicit cCorvane(cCorvaneEvents* events = nullptr);
  // A rip still running (the control destroyed from one of its own event handlers) ends at
  // its next block, closing its files, and raises no further event.
  ~cCorvane();
  cCorvane(const cCorvane&) = delete;
  cCorvane& operator=(const cCorvane&) = delete;

  // Creates the converter, the CD source (choosing the drive access path) and the
  // encoders, replacing those of an earlier Init with fresh ones (settings go back to the
  // encoders' defaults). 0, or the failure's number after an Error "FunInit:...".
  int32_t Init();
  // Releases every worker object. 0, or the failure's number after an Error
  // "FunDeInit:...". A rip running at the time ends with Error ERR_RIP_INTERRUPTED.
  int32_t DeInit();

  // Tag texts handed to the encoder when a rip starts; empty means absent.
  void Tag_Title(const std::string& s);
  void Tag_Album(const std::string& s);
  void Tag_Artist(const std::string& s);
  void Tag_SongYear(const std::string& s);
  void Tag_Genre(const std::string& s);
  void Tag_Comment(const std::string& s);
  void Tag_TrackNumber(const std::string& s);
  // The track's ISRC ("USRC17607839", see TrackISRC): an ID3 TSRC frame, a Vorbis comment
  // and an APE item named ISRC, a WM/ISRC attribute. Written only when not empty. WAV
  // files do not carry it: their INFO chunk holds the other tag texts, and the INFO item
  // named ISRC means the source (who supplied the recording), not this code.
  void Tag_ISRC(const std::string& s);
  // Full path of the output file. An existing file is replaced when the rip starts, as soon
  // as the format and the track are accepted (a rip refused before leaves it as it was). A
  // rip that then fails or is cancelled leaves what it wrote: the library does not remove
  // the file. A host that wants a whole file or none writes to a temporary name and renames
  // it after Done, as the corvane tool does. A file the disc being read comes from (an
  // attached image's sheet, BIN or WAVE files, by any name that reaches them) is never
  // written: the rip ends with Error ERR_OUTPUT_IS_DISC before anything is opened.
  void DestinationFileName(const std::string& s);
  // The output format; checked when a rip starts (ERR_FILE_FORMAT outside 1 to 6).
  void ConvertTo(eConvertTo e);
  // The track to rip, counting from 1 as the table of contents does. 0 is the hidden track
  // before track 1 (HiddenTrackFrames); on a disc without one, a rip of it fails with
  // ERR_OPEN_TRACK.
  void TrackNumber(int32_t l);
  int32_t TrackNumber() const;
  // Stores the drive index, then selects that drive; Error ERR_SELECT_DEVICE when it
  // cannot be selected (the index stays stored, and the drive selected before stays
  // selected: the next rip reads it).
  void DeviceIndex(int32_t l);
  // The last value put; it does not tell whether the selection succeeded.
  int32_t DeviceIndex() const;
  // The rip range in whole seconds; 0 means from the start and to the end. Both may change
  // during a rip and take effect at its next block. A start below 0 counts as 0; a start at
  // or beyond the track's end is ignored: the whole track is ripped. A length below 0 means
  // to the end, as 0 does.
  void ConvertStartFromSec(int32_t l);
  void ConvertLengthSec(int32_t l);

  // Asks a running rip to stop after its current block (Aborted follows); a rip asked for
  // but not yet begun ends at once with Aborted, writing no file. No effect on a rip asked
  // for later.
  void Cancel();
  // The tray; false when it did not move or no drive access path exists.
  bool OpenDrive();
  bool CloseDrive();
  // Drives the access path found.
  int32_t GetDevicesX();
  // Drive lDeviceIndex (0 to GetDevicesX() - 1) as letter, ": " and name ("D: ACME ...").
  std::string GetDevicesXVal(int32_t lDeviceIndex);
  // The same texts for every drive, in index order; empty without drives.
  std::vector<std::string> GetDevices();
  // Selects a drive without storing DeviceIndex and without an event.
  bool SelectDevice(int32_t DeviceIndex);
  // The way to the drives that the next Init sets up: DRIVE_ACCESS_AUTO (the default)
  // takes the first path that finds a drive, any other value that path alone, so that a
  // host can insist on one (with none if it finds no drive: GetDevicesX then answers 0).
  // Works before Init and takes effect at the next Init; the drives found so far stay.
  // corvane::Error (ERR_NO_SUCH_ACCESS) for a value outside eDriveAccess; the setting stays.
  void DriveAccess(eDriveAccess e);
  eDriveAccess DriveAccess() const;
  // The path the last Init chose; DRIVE_ACCESS_AUTO when none found a drive. Between Init
  // and DeInit only (ERR_NOT_INIT).
  eDriveAccess DriveAccessInUse();

  // Tracks on the disc; 0 when the table cannot be read (no drive selected, no disc).
  int32_t TrackCount();
  // Length of track TrackIndex (1 to TrackCount) as "MM:SS".
  std::string TrackLength(int32_t TrackIndex);
  // The same length in whole seconds.
  int32_t TrackLengthX(int32_t TrackIndex);
  // 1 for an audio track, 2 for data; TrackIndex 1 to TrackCount + 1 (the lead-out).
  int32_t TrackType(int32_t TrackIndex);
  // True when the disc has at least one audio track.
  bool IsAudioCD();

  // What the disc says of itself, read afresh from the drive on every call. Like
  // TrackLength, each throws corvane::Error: ERR_NO_TOC without a readable table,
  // ERR_NO_SUCH_TRACK for a track index outside it.

  // The CD-Text of eKind for the disc (TrackIndex 0) or track TrackIndex (1 to
  // TrackCount), in UTF-8; empty when the disc carries none. Read from the first language
  // block whose character set is ISO-8859-1 or ASCII (Japanese-only CD-Text reads as
  // none). Packs that arrived damaged are left out with the texts they held. Throws
  // ERR_CDTEXT when the drive fails the request or eKind is not an eCDTextKind. Two drive
  // commands or three a call.
  std::string CDText(int32_t TrackIndex, eCDTextKind eKind);
  // The CD-Text of eKind for the whole disc at once, from one reading: item 0 the disc's,
  // item t track t's (1 to TrackCount), each as CDText answers it. The way to read every
  // title without a drive command per track. Throws as CDText does.
  std::vector<std::string> CDTexts(eCDTextKind eKind);
  // The media catalogue number from the Q sub-channel: the disc's 13-digit UPC/EAN; empty
  // when the disc has none. Throws ERR_SUBCHANNEL when the drive fails the request.
  std::string CatalogNumber();
  // The ISRC of track TrackIndex (1 to TrackCount) from the Q sub-channel: 12 characters,
  // "USRC17607839"; empty when the track has none. Throws ERR_SUBCHANNEL when the drive
  // fails the request.
  std::string TrackISRC(int32_t TrackIndex);
  // Frames (1/75 s) of track TrackIndex's pregap (1 to TrackCount): from its INDEX 00 to
  // its INDEX 01, found by reading the Q sub-channel near the track's start (some 20 reads,
  // halving the stretch before it). A track as ripped ends at the next track's INDEX 01, so
  // it holds the next track's pregap. Track 1's counts from the disc's first block (the two
  // seconds before it belong to no rip): on a disc with a hidden track it is the hidden
  // track's length. Throws ERR_SUBCHANNEL when the sub-channel cannot be read there.
  int32_t TrackPregap(int32_t TrackIndex);
  // Frames of the hidden track: the audio before track 1's INDEX 01 when that lies past
  // the disc's first block (00:02:00) and the blocks before it hold sound, not only
  // digital silence; 0 when there is none. TrackNumber(0) rips it. Reads those blocks up to
  // the first sound (all of them when they are silent); throws ERR_READ_SECTOR when they
  // cannot be read.
  int32_t HiddenTrackFrames();

  // Where the tracks lie, for hosts that write cue sheets, playlists or their own reads.
  // Like TrackLength, each throws ERR_NO_TOC without a readable table and ERR_NO_SUCH_TRACK
  // for a track index outside it.

  // The block address of track TrackIndex's first block, its INDEX 01 (the disc's time
  // 00:02:00 is block 0); TrackIndex TrackCount + 1 is the lead-out.
  int32_t TrackStartLBA(int32_t TrackIndex);
  // Blocks (frames of 1/75 s, 2,352 bytes of audio each) of track TrackIndex (1 to
  // TrackCount) as a rip reads it: from its start to the start of the entry after it.
  // TrackLength is the same stretch in minutes and seconds.
  int32_t TrackSectors(int32_t TrackIndex);
  // Reads of the running or last rip that the drive failed and that were tried again
  // (each try counts, whether the block then came or not); 0 before the first rip.
  int32_t ReadRetries() const;

  // Starts a rip of TrackNumber to DestinationFileName in the ConvertTo format shortly
  // after the call returns (about 10 ms, on the host's event loop). Progress events
  // follow, then Done, Aborted or Error. The rip is running from the moment Rip returns
  // until its last event (whose handler may start the next one): a Rip meanwhile is refused
  // with Error ERR_RIP_RUNNING and the running rip goes on. Init and DeInit end a rip
  // (Error ERR_RIP_INTERRUPTED) and leave the control ready for the next. A data track is
  // refused (Error ERR_OPEN_TRACK, "...: it is a data track, not audio"). Whatever a handler
  // of the host throws during a rip ends it with its file closed: a corvane::Error with its
  // own number and text, anything else with ERR_UNEXPECTED.
  void Rip();

  // Secure ripping. The settings hold for every later rip, Init and DeInit included; a
  // change during a rip takes effect at the next.

  // The drive's read offset correction in stereo samples (1/44,100 s), as the AccurateRip
  // list of drive offsets gives it; default 0. +N delivers the samples that start N after
  // the addressed position, -N those N before: a drive that reads N samples early needs +N.
  // The track keeps its length; the samples beyond it come from the neighbouring track, or
  // from the lead-in or lead-out as far as the drive reads there, and are silence where it
  // does not (and in a data track).
  void ReadOffset(int32_t lSamples);
  int32_t ReadOffset() const;
  // Test and copy (default off): each rip reads its track (or range) twice, first without
  // writing (the test), then for the file (the copy), and compares the two sector by
  // sector; sectors that differ are read again, as a range, until two reads of each agree
  // or TestAndCopyRetries reads of the range are spent, and the file gets the agreed data.
  // Progress runs from 0 to 50 during the test and from 50 to 100 during the copy. The
  // outcome is LastRipTestAndCopy.
  void TestAndCopy(bool bTestAndCopy);
  bool TestAndCopy() const;
  // Re-reads of a differing range at most; default 16, values below 0 count as 0.
  void TestAndCopyRetries(int32_t lRetries);
  int32_t TestAndCopyRetries() const;
  // The checksums of the audio of the last rip: cleared when a rip starts, filled in from
  // its Done event on; Valid stays false after Aborted or Error.
  TrackChecksums LastRipChecksums() const;
  // What test and copy found in the last rip, in the same way (Tested false when it was off
  // or the rip did not end with Done).
  TestAndCopyResult LastRipTestAndCopy() const;
  // The disc's identity in the AccurateRip database, from its table of contents (read
  // anew). corvane::Error ERR_NO_TOC when the table cannot be read.
  AccurateRipDiscID AccurateRipDisc();

  // Encoder settings. Each holds for every later rip until it is set again or Init starts
  // over with the encoders' defaults; a change during a rip is not defined.

  // MP3: a 0 in a number field keeps the encoder's value. The VBR fields (VBR,
  // VBRForceMinBitrate, VBRMaxBitrate, VBRMinBitrate, VBRQuality) and the VBR information
  // frame are set only when WriteVBRTag is true; with it false they all keep their values.
  // The encoder starts in VBR (RH_VBR, quality 5, 64 to 128 kbit/s), so Bitrate alone
  // changes nothing: a constant bitrate needs WriteVBRTag true and VBR OFF_VBR as well.
  // Values are not checked here; LAME judges them when the rip starts.
  // The record is not changed. Where the minimum (VBRMinBitrate) or, with VBR ABR_VBR, the
  // average (ABRBitrate) lies above the maximum (VBRMaxBitrate, 128 unless set), the
  // maximum rises to meet it when the rip starts: ABRBitrate 256 gives 256 kbit/s on
  // average, not 128. The settings themselves keep the values given.
  void SetMP3(const MP3_Properties& MP3Properties);
  void SetMP3Vals(int32_t ABRBitrate, int32_t Bitrate, bool CopyrightBit, bool ErrorProtection,
                  MPEGMode Mode, bool OriginalBit, int32_t SampleRate, int32_t Quality,
                  bool StrictISO, VBRMode VBR, bool VBRForceMinBitrate, int32_t VBRMinBitrate,
                  int32_t VBRMaxBitrate, int32_t VBRQuality, bool WriteVBRTag);
  // Monkey's Audio: compression level 0 (fast) to 4 (extra high); any other value keeps
  // the level.
  void SetAPE(int32_t lCompressionLevel);
  // WAV (CONVERT_TO_WAV and CONVERT_TO_ACM share one writer, so the last of SetWAV,
  // SetWAVVals and SetACM decides both): plain PCM of this shape. A 0 field becomes 44100,
  // 2 or 16, written back into the record. A shape the PCM converter cannot make fails the
  // next rip with ERR_INIT_ENCODER.
  void SetWAV(WAV_Properties& WAVProperties);
  void SetWAVVals(int32_t lSampleRate, int16_t nChannels, int16_t nBitsPerSample);
  // WAV: whether the file gets its RIFF header and INFO chunk (true after every Init).
  // False writes the converted samples alone, raw PCM, in the shape of SetWAV (the CD's
  // 16-bit little-endian stereo at 44,100 Hz with SetWAVVals(44100, 2, 16)). Holds for
  // CONVERT_TO_WAV and CONVERT_TO_ACM until set again or Init.
  void WAVHeader(bool b);
  // WAV: a format of the compression manager named by its tag and description
  // (case-sensitive; "PCM" and "44.100 kHz, 16 Bit, Stereo" when empty), found with the
  // listing filter of the last GetTags of this control. A text that is a whole tag name or
  // description chooses that one alone; a text that is none is searched for within the
  // names, and the last match in GetTags order wins ("8.000 kHz, 8 Bit, Mono" is that
  // format, not 48 kHz; "PCM" is not "Microsoft ADPCM"; "Layer-3" is "MPEG Layer-3"). Texts
  // that match no format change nothing; nothing is reported either way.
  void SetACM(const std::string& sTag, const std::string& sFormat);
  // Ogg Vorbis: Bitrate_Mode encodes at lBitrateNominal kbit/s, any other mode at quality
  // lQuality / 10 (lQuality 0 to 10; a value outside keeps the quality). corvane::Error
  // (ERR_SETTING_OVERFLOW) when lBitrateNominal kbit/s do not fit 32 bits of bit/s.
  void SetOGG(const OGG_Properties& OGGProperties);
  void SetOGGVals(int32_t lMode, int32_t lBitrateNominal, int32_t lQuality);
  // The nominal bitrates in kbit/s that Bitrate_Mode can rip at, as libvorbis answers for
  // the rip's audio (44.1 kHz stereo): every value from lLowest to lHighest; a rip at any
  // other fails with ERR_INIT_ENCODER. False, with both 0, when the Ogg Vorbis libraries are
  // missing. Asks libvorbis afresh on every call (a few milliseconds).
  bool OGGBitrateRange(int32_t& lLowest, int32_t& lHighest);
  // Windows Media Audio: format lFormat of codec lCodec (indexes into WMACodecs and
  // WMACodecFormats). False, keeping the earlier choice, for indexes outside the lists.
  // Without a choice a rip takes the first codec's format nearest to 128 kbps stereo.
  bool SetWMA(const WMA_Properties& WMAProperties);
  bool SetWMAVals(int32_t lCodec, int32_t lFormat);

  // The Windows Media Audio codecs and their formats ("128 kbps, 44 kHz, stereo CBR"),
  // read afresh on every call. The XVal members throw corvane::Error (ERR_NO_SUCH_CODEC)
  // for an index outside the lists.
  std::vector<std::string> WMACodecs();
  std::vector<std::string> WMACodecFormats(int32_t lCodecIndex);
  int32_t WMACodecsX();
  std::string WMACodecXVal(int32_t lIndex);
  int32_t WMACodecsFormatsX(int32_t lCodecIndex);
  std::string WMACodecFormatXVal(int32_t lCodecIndex, int32_t lFormatIndex);

  // The compression manager's catalogue. GetTags sets the listing filter (format tag,
  // rate, channels, bits; 0 stands for PCM, 44100, 2, 16) and the eTagsMode flags that
  // restrict the listing to it, rebuilds the catalogue with them and raises TagCodecs with
  // the tag names of every driver whose first tag has a format that passes; a driver's
  // other tags come with it, formats or not. It answers the tag count of the last driver
  // so reported (0 when none was). When the drivers cannot be enumerated: Error
  // ERR_ENUM_CODECS and 0. The filter holds for later listings and for SetACM of this
  // control; each control has a catalogue of its own.
  int32_t GetTags(int32_t lFormatTag, int32_t lSamplesPerSec, int32_t lChannels,
                  int32_t lBitsPerSample, eTagsMode eTagMode);
  // The driver of the first tag whose name begins with sTagName (case-sensitive; "" is
  // the first tag): its name, features, copyright and licensing, each line ending in
  // "\r\n". Empty when no tag begins so. Reads the catalogue as the last GetTags or
  // SetACM left it.
  std::string GetTagInfo(const std::string& sTagName);
  // Raises TagFormats with each format description of the first tag whose name begins
  // with sTagsName, and answers their count - 1 (-1 for a tag with no formats); 0 with no
  // event when no tag begins so. Reads the catalogue as GetTagInfo does.
  int32_t GetFormatsByTag(const std::string& sTagsName);

  // The control's insides; declared only, nothing a host can use.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
