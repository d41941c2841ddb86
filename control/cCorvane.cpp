/*
 * Carries the host's calls to a shared Impl that holds the drive, the encoders and the settings.
 * Init builds the worker objects and DeInit drops them; calls that need them throw ERR_NOT_INIT in
 * between. Disc queries read the table of contents anew each time, while encoder settings and
 * format listings go through short-lived helpers. Rip only arms a timer, and the work starts later
 * from the event loop. A generation counter, raised by Init, DeInit and destruction, marks an
 * earlier rip as out of date.
 */
#include "corvane/cCorvane.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>

#include "control/cCorvaneImpl.h"
#include "control/cEncoderSettings.h"
#include "control/cFormatLists.h"
#include "control/cRipJob.h"
#include "control/mdlAccurateRip.h"
#include "control/mdlErrors.h"
#include "corvane/CdAudio.h"
#include "encoders/EncWAV.h"

namespace corvane {

namespace {

using Impl = cCorvane::Impl;

// The start timer's interval: the rip begins about this long after Rip returns.
constexpr uint32_t kStartDelayMs = 10;

// The table of contents, read anew from the drive; corvane::Error when there is none.
cTOCRef ReadTOC(const Impl& c) {
  // Must come first: cd is null before Init and after DeInit.
  c.RequireInit();
  cTOCRef toc = c.cd->toc();
  if (!toc) throw Error(ERR_NO_TOC, "The disc's table of contents cannot be read");
  return toc;
}

Error NoSuchTrack(int32_t index) {
  return Error(ERR_NO_SUCH_TRACK, "No track " + std::to_string(index) + " on this disc");
}

// Track `index` of the disc; the lead-out too when `leadout` allows it. Entries the disc
// does not hold (track 1 of a disc that starts at track 2) are no track.
const cTOCTrack& Entry(const cTOC& toc, int32_t index, bool leadout = false) {
  // The table counts the lead-out as its last entry: with 12 tracks, toc.TrackCount() is 13 and
  // entry 13 is the lead-out. The test for an index above 1 refuses a table that holds nothing
  // else.
  bool isLeadout = leadout && index == toc.TrackCount() && index > 1;
  if (!isLeadout && !toc.HoldsTrack(index)) throw NoSuchTrack(index);
  return *toc.Track(index);
}

// Frames of track TrackIndex: from its start to the start of the entry after it.
int32_t TrackFrames(const Impl& c, int32_t TrackIndex) {
  cTOCRef toc = ReadTOC(c);
  const cTOCTrack& track = Entry(*toc, TrackIndex);
  // For the last track the next entry is the lead-out, so its length needs no special case.
  int32_t frames = toc->Track(TrackIndex + 1)->StartLBA() - track.StartLBA();
  // A start that lies after the next one gives a negative length. The upper limit lets 255 whole
  // minutes through and refuses 256, which also bounds the text TrackLength prints.
  if (frames < 0 || frames / kCdFramesPerMinute > 255)
    throw Error(ERR_NO_TOC, "The disc's table of contents gives track " +
                                std::to_string(TrackIndex) + " an impossible length");
  return frames;
}

// The table's entry of track TrackIndex, `lowest` to TrackCount.
const cTOCTrack& TrackEntry(const cTOC& toc, int32_t TrackIndex, int32_t lowest) {
  // The upper bound leaves the lead-out out. Entry then refuses a number within the range that the
  // disc does not hold.
  if (TrackIndex < lowest || TrackIndex > toc.TrackCount() - 1)
    throw Error(ERR_NO_SUCH_TRACK, "No track " + std::to_string(TrackIndex) + " on this disc");
  return Entry(toc, TrackIndex);
}

// The number the disc itself gives track TrackIndex (1 to TrackCount).
uint8_t DiscTrackNumber(const cTOC& toc, int32_t TrackIndex) {
  return TrackEntry(toc, TrackIndex, 1).TrackNumber();
}

// The kinds a host may ask for. CDText and CDTexts look a value up here before casting it to
// cCDText::Kind, so the two enumerations must agree in their numbers.
constexpr eCDTextKind kCDTextKinds[] = {
    CDTEXT_TITLE,   CDTEXT_PERFORMER, CDTEXT_SONGWRITER, CDTEXT_COMPOSER, CDTEXT_ARRANGER,
    CDTEXT_MESSAGE, CDTEXT_DISC_ID,   CDTEXT_GENRE,      CDTEXT_UPC_ISRC,
};

}  // namespace

Impl::Impl(cCorvaneEvents* sink)
    : events(sink),
      context(platform::EventContext::ThreadDefault()),
      startTimer(context, kStartDelayMs, [this] {
        // Called from the event loop: nothing may escape into it (an Error handler that
        // throws has had its event).
        try {
          // Keeps the Impl alive until Run returns, even if a handler destroys the control
          // meanwhile. It needs an Impl owned by a shared_ptr, which is why the constructor of
          // cCorvane uses make_shared.
          std::shared_ptr<Impl> self = shared_from_this();
          cRipJob(*self).Run();
        } catch (...) {
        }
      }) {}

void Impl::RequireInit() const {
  if (!Initialised()) throw Error(ERR_NOT_INIT, "The control is not initialised (call Init)");
}

// The destructor sets events to null while a rip may still hold the Impl, so each Raise method
// tests it before calling the host.
void Impl::RaiseProgress(int32_t percent) {
  if (events) events->Progress(percent);
}

void Impl::RaiseDone() {
  if (events) events->Done();
}

void Impl::RaiseAborted() {
  if (events) events->Aborted();
}

void Impl::RaiseError(int32_t number, const std::string& text) {
  if (events) events->Error(number, text);
}

void Impl::RaiseTagCodecs(const std::string& name) {
  if (events) events->TagCodecs(name);
}

void Impl::RaiseTagFormats(const std::string& description) {
  if (events) events->TagFormats(description);
}

cCorvane::cCorvane(cCorvaneEvents* events) : impl_(std::make_shared<Impl>(events)) {}

cCorvane::~cCorvane() {
  // The Impl can outlive this object when a rip holds it. Clearing events silences that rip, the
  // new generation outdates it, and disarming the timer drops one that has not begun.
  impl_->events = nullptr;
  ++impl_->generation;
  impl_->startTimer.Disarm();
}

// Returns 0 or the error's number, and raises the failure as an event too instead of throwing. It
// may be called again without DeInit: the workers are then replaced.
int32_t cCorvane::Init() {
  Impl& c = *impl_;
  // Raised before anything is replaced, so an earlier rip is out of date even if the steps below
  // fail.
  ++c.generation;
  try {
    c.pcm = std::make_shared<cPCM>();
    // The access path is taken here, so a later DriveAccess call changes nothing until the next
    // Init.
    c.cd = std::make_shared<DecAudioCD>(c.driveAccess);
    // A plain pointer into the object cd owns; it has to change whenever cd does.
    c.strm = c.cd.get();
    // If this throws, cd stays set and Initialised still answers true, though some encoders are
    // missing. EncoderOf gives nullptr for those.
    c.MakeEncoders();
    return 0;
  } catch (...) {
    Error e = mdlErrors::Current(ERR_UNEXPECTED, "");
    c.RaiseError(e.Number(), "FunInit:" + e.Text());
    return e.Number();
  }
}

int32_t cCorvane::DeInit() {
  Impl& c = *impl_;
  // A rip in progress keeps its own share of the workers, so dropping them here does not pull them
  // from under it; the new generation is what outdates it.
  ++c.generation;
  try {
    c.encoders.clear();
    c.cd.reset();
    c.strm = nullptr;
    c.pcm.reset();
    c.encoder.reset();
    return 0;
  } catch (...) {
    Error e = mdlErrors::Current(ERR_UNEXPECTED, "");
    c.RaiseError(e.Number(), "FunDeInit:" + e.Text());
    return e.Number();
  }
}

// The tag setters store the text as given and need no Init. DeInit does not clear them, so they
// carry over to later rips until set again.
void cCorvane::Tag_Title(const std::string& s) {
  impl_->tagTitle = s;
}
void cCorvane::Tag_Album(const std::string& s) {
  impl_->tagAlbum = s;
}
void cCorvane::Tag_Artist(const std::string& s) {
  impl_->tagArtist = s;
}
void cCorvane::Tag_SongYear(const std::string& s) {
  impl_->tagSongYear = s;
}
void cCorvane::Tag_Genre(const std::string& s) {
  impl_->tagGenre = s;
}
void cCorvane::Tag_Comment(const std::string& s) {
  impl_->tagComment = s;
}
void cCorvane::Tag_TrackNumber(const std::string& s) {
  impl_->tagTrackNumber = s;
}
void cCorvane::Tag_ISRC(const std::string& s) {
  impl_->tagIsrc = s;
}
void cCorvane::DestinationFileName(const std::string& s) {
  impl_->destination = s;
}
void cCorvane::ConvertTo(eConvertTo e) {
  impl_->convertTo = int32_t(e);
}
void cCorvane::TrackNumber(int32_t l) {
  impl_->trackNumber = l;
}
int32_t cCorvane::TrackNumber() const {
  return impl_->trackNumber;
}
void cCorvane::ConvertStartFromSec(int32_t l) {
  // The range would otherwise end that many seconds early, or before the track.
  impl_->startSec = std::max(l, 0);
}
void cCorvane::ConvertLengthSec(int32_t l) {
  impl_->lengthSec = l;
}

void cCorvane::DeviceIndex(int32_t l) {
  Impl& c = *impl_;
  // Stored before the checks, so the getter gives the index last asked for, even if the control
  // was not initialised or the drive could not be selected. SelectDevice differs: it returns the
  // failure instead of raising an event, and leaves this value alone.
  c.deviceIndex = l;
  c.RequireInit();
  if (!c.cd->SelectDevice(l)) c.RaiseError(ERR_SELECT_DEVICE, "Can't select device");
}

int32_t cCorvane::DeviceIndex() const {
  return impl_->deviceIndex;
}

void cCorvane::Cancel() {
  // Only sets a flag. Rip clears it, so a Cancel made before Rip does not affect that rip.
  impl_->cancel = true;
}

bool cCorvane::OpenDrive() {
  impl_->RequireInit();
  return impl_->cd->OpenCD();
}

bool cCorvane::CloseDrive() {
  impl_->RequireInit();
  return impl_->cd->CloseCD();
}

int32_t cCorvane::GetDevicesX() {
  impl_->RequireInit();
  return impl_->cd->DeviceCount();
}

std::string cCorvane::GetDevicesXVal(int32_t lDeviceIndex) {
  impl_->RequireInit();
  return impl_->cd->DeviceChar(lDeviceIndex) + ": " + impl_->cd->DeviceName(lDeviceIndex);
}

std::vector<std::string> cCorvane::GetDevices() {
  std::vector<std::string> devices;
  // Drives count from 0, unlike tracks. The count is read once, before the loop.
  for (int32_t i = 0, n = GetDevicesX(); i < n; ++i) devices.push_back(GetDevicesXVal(i));
  return devices;
}

bool cCorvane::SelectDevice(int32_t DeviceIndex) {
  impl_->RequireInit();
  return impl_->cd->SelectDevice(DeviceIndex);
}

void cCorvane::DriveAccess(eDriveAccess e) {
  // A host can cast any integer to the enumeration, so the range is tested before the value is
  // kept for Init.
  if (e < DRIVE_ACCESS_AUTO || e > DRIVE_ACCESS_ASPI)
    throw Error(ERR_NO_SUCH_ACCESS, "No such drive access path: " + std::to_string(int32_t(e)));
  impl_->driveAccess = e;
}

eDriveAccess cCorvane::DriveAccess() const {
  return impl_->driveAccess;
}

eDriveAccess cCorvane::DriveAccessInUse() {
  // Tells the path of the current drive object, which can differ from the stored choice when that
  // was changed after Init.
  impl_->RequireInit();
  return impl_->cd->Access();
}

int32_t cCorvane::TrackCount() {
  // Gives 0 instead of an error when there is no Init, no table or a drive that fails, so 0 does
  // not tell the host which it was.
  if (!impl_->Initialised()) return 0;
  try {
    cTOCRef toc = impl_->cd->toc();
    // Less one for the lead-out: a table of 13 entries means 12 tracks.
    return toc ? toc->TrackCount() - 1 : 0;
  } catch (const Error&) {
    return 0;
  }
}

std::string cCorvane::TrackLength(int32_t TrackIndex) {
  int32_t frames = TrackFrames(*impl_, TrackIndex);
  char text[16];
  // At 75 frames a second, 16000 frames are 3 whole minutes of 4500 and 2500 left over, or 33
  // seconds: "03:33". The remaining 25 frames are dropped, not rounded.
  std::snprintf(text, sizeof text, "%02d:%02d", frames / kCdFramesPerMinute,
                frames % kCdFramesPerMinute / kCdFramesPerSecond);
  return text;
}

int32_t cCorvane::TrackLengthX(int32_t TrackIndex) {
  int32_t frames = TrackFrames(*impl_, TrackIndex);
  // Splits the frames as TrackLength does, so the two agree: 16000 frames give 3 * 60 + 33 = 213.
  return frames / kCdFramesPerMinute * 60 + frames % kCdFramesPerMinute / kCdFramesPerSecond;
}

int32_t cCorvane::TrackType(int32_t TrackIndex) {
  cTOCRef toc = ReadTOC(*impl_);
  // Gives 1 for audio and 2 for anything else. The lead-out may be asked about too, one past the
  // last track.
  return Entry(*toc, TrackIndex, true).IsAudio() ? 1 : 2;
}

bool cCorvane::IsAudioCD() {
  try {
    cTOCRef toc = ReadTOC(*impl_);
    bool audio = false;
    // One audio track is enough, so a disc that mixes audio and data counts as audio. The bound
    // stops short of the lead-out, and numbers the disc does not hold are passed over.
    for (int32_t i = 1; i < toc->TrackCount(); ++i)
      if (toc->HoldsTrack(i)) audio |= toc->Track(i)->IsAudio();
    return audio;
  } catch (...) {
    // Failures end as an event and false, never as an exception; a call before Init therefore
    // raises ERR_NOT_INIT through the event sink.
    Error e = mdlErrors::Current(ERR_UNEXPECTED, "");
    // No table is a plain "no"; any other failure is reported.
    if (e.Number() != ERR_NO_TOC) impl_->RaiseError(e.Number(), e.Text());
    return false;
  }
}

std::string cCorvane::CDText(int32_t TrackIndex, eCDTextKind eKind) {
  if (std::find(std::begin(kCDTextKinds), std::end(kCDTextKinds), eKind) == std::end(kCDTextKinds))
    throw Error(ERR_CDTEXT, "No such kind of CD-Text: " + std::to_string(int32_t(eKind)));
  cTOCRef toc = ReadTOC(*impl_);
  // 0 asks for the text of the disc as a whole. For a track, the text is looked up by the number
  // the disc gives it.
  int32_t track = TrackIndex == 0 ? 0 : DiscTrackNumber(*toc, TrackIndex);
  cCDText text;
  if (impl_->cd->ReadCDText(text) != 0)
    throw Error(ERR_CDTEXT, "The drive cannot read the disc's CD-Text");
  return text.Text(cCDText::Kind(eKind), track);
}

std::vector<std::string> cCorvane::CDTexts(eCDTextKind eKind) {
  if (std::find(std::begin(kCDTextKinds), std::end(kCDTextKinds), eKind) == std::end(kCDTextKinds))
    throw Error(ERR_CDTEXT, "No such kind of CD-Text: " + std::to_string(int32_t(eKind)));
  // The CD-Text is read from the drive once and serves the whole list, where a CDText call for
  // each track would read it each time.
  cTOCRef toc = ReadTOC(*impl_);
  cCDText text;
  if (impl_->cd->ReadCDText(text) != 0)
    throw Error(ERR_CDTEXT, "The drive cannot read the disc's CD-Text");
  // Entry 0 is the disc and entry i is track i, so a 12-track disc gives 13 strings. A number the
  // disc does not hold gets an empty string, to keep later entries in their places.
  std::vector<std::string> texts = {text.Text(cCDText::Kind(eKind), 0)};
  for (int32_t i = 1; i < toc->TrackCount(); ++i)
    texts.push_back(toc->HoldsTrack(i)
                        ? text.Text(cCDText::Kind(eKind), toc->Track(i)->TrackNumber())
                        : std::string());
  return texts;
}

std::string cCorvane::CatalogNumber() {
  // Called for its checks alone: it throws when the control is not initialised or the disc has no
  // readable table, before the drive is asked for more.
  ReadTOC(*impl_);
  std::string mcn;
  if (impl_->cd->ReadMCN(mcn) != 0)
    throw Error(ERR_SUBCHANNEL, "The drive cannot read the disc's catalogue number");
  return mcn;
}

std::string cCorvane::TrackISRC(int32_t TrackIndex) {
  cTOCRef toc = ReadTOC(*impl_);
  std::string isrc;
  // The drive is asked by the disc's own track number, while the error text names the index the
  // host passed.
  if (impl_->cd->ReadISRC(DiscTrackNumber(*toc, TrackIndex), isrc) != 0)
    throw Error(ERR_SUBCHANNEL,
                "The drive cannot read the ISRC of track " + std::to_string(TrackIndex));
  return isrc;
}

int32_t cCorvane::TrackPregap(int32_t TrackIndex) {
  cTOCRef toc = ReadTOC(*impl_);
  // Only the check matters here, not the entry it returns: the lead-out and tracks the disc does
  // not hold are refused before the drive is asked.
  TrackEntry(*toc, TrackIndex, 1);
  int32_t frames = 0;
  if (impl_->cd->Pregap(uint8_t(TrackIndex), frames) != 0)
    throw Error(ERR_SUBCHANNEL, "The drive cannot read the sub-channel at the start of track " +
                                    std::to_string(TrackIndex));
  return frames;
}

int32_t cCorvane::HiddenTrackFrames() {
  ReadTOC(*impl_);
  int32_t frames = 0;
  if (impl_->cd->HiddenTrack(frames) != 0)
    throw Error(ERR_READ_SECTOR, "The blocks before track 1 cannot be read");
  return frames;
}

int32_t cCorvane::TrackStartLBA(int32_t TrackIndex) {
  cTOCRef toc = ReadTOC(*impl_);
  // The lead-out is allowed, so one past the last track gives the address where the last track
  // ends.
  return Entry(*toc, TrackIndex, true).StartLBA();
}

int32_t cCorvane::TrackSectors(int32_t TrackIndex) {
  // A CD sector is one frame, so the frame count is the answer as it stands.
  return TrackFrames(*impl_, TrackIndex);
}

int32_t cCorvane::ReadRetries() const {
  return impl_->readRetries;
}

void cCorvane::WAVHeader(bool b) {
  Impl& c = *impl_;
  c.RequireInit();
  // Kept as well as passed on, because SetWAV and SetACM hand this value to the writer again.
  c.wavHeader = b;
  // With no WAV encoder, as after an Init that failed part way, the value is stored and nothing
  // else happens.
  if (auto wav = c.EncoderAs<EncWAV>(CONVERT_TO_WAV)) wav->WriteWAVHeader(b);
}

void cCorvane::Rip() {
  Impl& c = *impl_;
  c.RequireInit();
  // A rip asked for before an Init or DeInit is over for this control, whatever is left of
  // it: the one still waiting to start is told so now, as a new one takes its place.
  if (c.ripping && c.ripGeneration == c.generation)
    return c.RaiseError(ERR_RIP_RUNNING, "A rip is already running");
  // Must be read before Arm below, which would make it true for the new rip. For example, a rip
  // asked for under generation 3 and still waiting when Init makes it 4 is replaced here. An old
  // rip that has already begun is not armed, so no event is raised for it here.
  bool replaced = c.ripping && c.startTimer.Armed();
  // Clears a Cancel left from before, which would otherwise carry into the new rip.
  c.cancel = false;
  c.ripping = true;
  c.ripGeneration = c.generation;
  // The rip starts from the event loop, so the host must let the loop run after this returns.
  c.startTimer.Arm();
  // Raised last, when the new rip is fully recorded: a handler that calls Rip again then finds one
  // running instead of upsetting half-set state.
  if (replaced)
    c.RaiseError(ERR_RIP_INTERRUPTED,
                 "Rip ended by Init or DeInit (Track " + std::to_string(c.trackNumber) + ")");
}

void cCorvane::ReadOffset(int32_t lSamples) {
  impl_->readOffset = lSamples;
}
int32_t cCorvane::ReadOffset() const {
  return impl_->readOffset;
}
void cCorvane::TestAndCopy(bool bTestAndCopy) {
  impl_->testAndCopy = bTestAndCopy;
}
bool cCorvane::TestAndCopy() const {
  return impl_->testAndCopy;
}
void cCorvane::TestAndCopyRetries(int32_t lRetries) {
  // A negative count is stored as 0.
  impl_->testAndCopyRetries = std::max(lRetries, 0);
}
int32_t cCorvane::TestAndCopyRetries() const {
  return impl_->testAndCopyRetries;
}
TrackChecksums cCorvane::LastRipChecksums() const {
  return impl_->lastChecksums;
}
TestAndCopyResult cCorvane::LastRipTestAndCopy() const {
  return impl_->lastTestAndCopy;
}
AccurateRipDiscID cCorvane::AccurateRipDisc() {
  // The result is what cAccurateRip takes for Lookup and Load.
  return mdlAccurateRip::DiscID(*ReadTOC(*impl_));
}

void cCorvane::SetMP3(const MP3_Properties& MP3Properties) {
  // The helper's constructor throws ERR_NOT_INIT before Init. The values go into the encoder
  // object, not the Impl, so they are lost when DeInit drops the encoders.
  cEncoderSettings(*impl_).SetMP3(MP3Properties);
}

void cCorvane::SetMP3Vals(int32_t ABRBitrate, int32_t Bitrate, bool CopyrightBit,
                          bool ErrorProtection, MPEGMode Mode, bool OriginalBit, int32_t SampleRate,
                          int32_t Quality, bool StrictISO, VBRMode VBR, bool VBRForceMinBitrate,
                          int32_t VBRMinBitrate, int32_t VBRMaxBitrate, int32_t VBRQuality,
                          bool WriteVBRTag) {
  // The fields are filled by position, so this list must follow the order of the record. Two
  // neighbours of the same type could be swapped and still compile.
  cEncoderSettings(*impl_).SetMP3(MP3_Properties{
      ABRBitrate, Bitrate, CopyrightBit, ErrorProtection, Mode, OriginalBit, SampleRate, Quality,
      StrictISO, VBR, VBRForceMinBitrate, VBRMinBitrate, VBRMaxBitrate, VBRQuality, WriteVBRTag});
}

void cCorvane::SetAPE(int32_t lCompressionLevel) {
  // Levels 0 to 4 become the library's 1000 to 5000, so 2 sets 3000. Any other level changes
  // nothing and raises no error.
  cEncoderSettings(*impl_).SetAPE(lCompressionLevel);
}

void cCorvane::SetWAV(WAV_Properties& WAVProperties) {
  // The record is not const because zero fields are filled in for the caller to see.
  cEncoderSettings(*impl_).SetWAV(WAVProperties);
}

void cCorvane::SetWAVVals(int32_t lSampleRate, int16_t nChannels, int16_t nBitsPerSample) {
  // A local record takes the filled-in values, so here a zero still means CD audio's value but the
  // caller does not get it back.
  WAV_Properties properties{lSampleRate, nChannels, nBitsPerSample};
  cEncoderSettings(*impl_).SetWAV(properties);
}

void cCorvane::SetACM(const std::string& sTag, const std::string& sFormat) {
  // An empty tag means PCM and an empty format means CD audio's. Texts that match no format leave
  // the writer's format alone, without an error.
  cEncoderSettings(*impl_).SetACM(sTag, sFormat);
}

void cCorvane::SetOGG(const OGG_Properties& OGGProperties) {
  cEncoderSettings(*impl_).SetOGG(OGGProperties);
}

void cCorvane::SetOGGVals(int32_t lMode, int32_t lBitrateNominal, int32_t lQuality) {
  // The bitrate is in kbit/s and the quality in tenths: 128 becomes 128000 and 45 becomes 4.5. A
  // mode other than Bitrate_Mode selects quality, and a bitrate too large for 32 bits once
  // multiplied throws ERR_SETTING_OVERFLOW.
  cEncoderSettings(*impl_).SetOGG(OGG_Properties{OGG_MODE(lMode), lBitrateNominal, lQuality});
}

bool cCorvane::OGGBitrateRange(int32_t& lLowest, int32_t& lHighest) {
  // The range is the one for CD audio's sample rate and channels, whatever SetWAV was given.
  return cEncoderSettings(*impl_).OGGBitrateRange(lLowest, lHighest);
}

bool cCorvane::SetWMA(const WMA_Properties& WMAProperties) {
  return cEncoderSettings(*impl_).SetWMA(WMAProperties);
}

bool cCorvane::SetWMAVals(int32_t lCodec, int32_t lFormat) {
  return cEncoderSettings(*impl_).SetWMA(WMA_Properties{lCodec, lFormat});
}

std::vector<std::string> cCorvane::WMACodecs() {
  // Each listing call makes its own cFormatLists, so nothing can be kept in that object between a
  // count and the calls that fetch its entries.
  return cFormatLists(*impl_).WMACodecs();
}

std::vector<std::string> cCorvane::WMACodecFormats(int32_t lCodecIndex) {
  return cFormatLists(*impl_).WMACodecFormats(lCodecIndex);
}

int32_t cCorvane::WMACodecsX() {
  return cFormatLists(*impl_).WMACodecsX();
}

std::string cCorvane::WMACodecXVal(int32_t lIndex) {
  return cFormatLists(*impl_).WMACodecXVal(lIndex);
}

int32_t cCorvane::WMACodecsFormatsX(int32_t lCodecIndex) {
  return cFormatLists(*impl_).WMACodecsFormatsX(lCodecIndex);
}

std::string cCorvane::WMACodecFormatXVal(int32_t lCodecIndex, int32_t lFormatIndex) {
  return cFormatLists(*impl_).WMACodecFormatXVal(lCodecIndex, lFormatIndex);
}

int32_t cCorvane::GetTags(int32_t lFormatTag, int32_t lSamplesPerSec, int32_t lChannels,
                          int32_t lBitsPerSample, eTagsMode eTagMode) {
  return cFormatLists(*impl_).GetTags(lFormatTag, lSamplesPerSec, lChannels, lBitsPerSample,
                                      eTagMode);
}

std::string cCorvane::GetTagInfo(const std::string& sTagName) {
  return cFormatLists(*impl_).GetTagInfo(sTagName);
}

int32_t cCorvane::GetFormatsByTag(const std::string& sTagsName) {
  return cFormatLists(*impl_).GetFormatsByTag(sTagsName);
}

}  // namespace corvane
