// Disc images as drives. A host attaches the disc image a CUE sheet describes; from then
// on it is an optical drive like any other under its letter, for every way the library
// reaches drives (SCSI pass-through, the CD-ROM requests), until the host detaches it.
//
// Ownership: the library keeps the attached drive and the image files open from
// AttachDiscImage until DetachDiscImage; a drive handle the library has open on it keeps
// it alive until that handle is closed. The host keeps nothing.
// Threading: every call here may come from any thread; the drive runs one command at a
// time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/Error.h"
#include "corvane/ErrorNumbers.h"
#include "corvane/Export.h"

namespace corvane {

// Numbers of the corvane::Error these calls throw (rows of ErrorNumbers.h).
constexpr int32_t kErrorBadDiscImage = ERR_BAD_DISC_IMAGE;  // the sheet or a file it names
constexpr int32_t kErrorDriveLetter = ERR_DRIVE_LETTER;     // taken, or none is free
constexpr int32_t kErrorNotAttached = ERR_NOT_ATTACHED;     // no disc image at that letter
constexpr int32_t kErrorImageBuild = ERR_IMAGE_BUILD;       // CreateDiscImage cannot build

// Attaches the disc image of the CUE sheet at `cuePath` (BINARY or WAVE files, AUDIO and
// MODE1/2352 tracks) as a drive at `letter` ('B' to 'Z', either case), or at the next free
// letter when `letter` is 0. Answers the upper-case letter. A sheet that cannot be used
// throws with a text naming the sheet and the line ("disc.cue:4: cannot find \"a.bin\"").
// The drive tells what a pressed disc tells of itself: its CATALOG and ISRC lines in the
// sub-channel, its INDEX lines in every block's position, and CD-Text (English, ISO-8859-1)
// from its TITLE, PERFORMER, SONGWRITER, COMPOSER, ARRANGER, MESSAGE, DISC_ID and GENRE
// lines, or the packs of the CD-Text file a CDTEXTFILE line names (relative to the sheet,
// as FILE names are), as they are.
CORVANE_API char AttachDiscImage(const std::string& cuePath, char letter = 0);

// Detaches the disc image at `letter`. Throws kErrorNotAttached when there is none. As
// with a file that is deleted while open, a control that has the drive open goes on
// reading the detached disc (a running rip completes) until its next Init; an image
// attached at the same letter meanwhile is seen from that Init on.
CORVANE_API void DetachDiscImage(char letter);

// The letter of the drive whose disc `path` is part of (an attached image's sheet, BIN or
// WAVE file, or a drive's device node), compared by device and inode, so that links and
// other spellings of the path count; 0 when it is none of them. A rip refuses such an
// output itself (ERR_OUTPUT_IS_DISC); a host that writes elsewhere first and moves the
// file into place asks this of the final name.
CORVANE_API char DriveHoldingFile(const std::string& path);

// Builds a CUE sheet at `cuePath` (which must end in ".cue") and one BIN file beside it
// (same name, ".bin"): a MODE1/2352 data track holding the bytes of `dataPath` first when
// it is not empty, then one audio track for each WAV file, in order. The WAV files must be
// 44.1 kHz 16-bit stereo PCM; each track is padded with silence to whole sectors. Nothing
// is left behind when it throws.
CORVANE_API void CreateDiscImage(const std::string& cuePath,
                                 const std::vector<std::string>& wavPaths,
                                 const std::string& dataPath = {});

}  // namespace corvane
