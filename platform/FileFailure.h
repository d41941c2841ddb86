// Why a file could not be made or written: the platform's file operations note the first
// failure on the calling thread, with the system's reason and the file's path, so that the
// part that answered a bare result code can still tell the user what went wrong.
#pragma once

#include <string>

namespace corvane {

namespace platform {

// Forgets the failure noted on this thread; the next one noted is kept.
void ClearFileFailure();
// Notes that an operation on `path` failed with the errno value `error`, unless a failure
// is noted already (the first one is the cause; later ones follow from it). `reason`, when
// given, says it better than the system's text for `error` does.
void NoteFileFailure(int error, const std::string& path, const std::string& reason = {});
// "Permission denied: /music/x.wav"; empty when nothing failed since the last clear.
std::string FileFailureText();

}  // namespace platform

}  // namespace corvane
