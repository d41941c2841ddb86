// C library file streams, for the loaded libraries whose functions take one (LAME writes
// its VBR information frame through a stream). Opaque to the system.
#pragma once

namespace corvane {

namespace platform {

using CStream = void*;

// Opens a file as a C stream in one of fopen's modes ("r+b" ...); null on failure.
CStream OpenCStream(const char* path, const char* mode);
// Closes the stream; false when any read or write on it failed or the final flush did.
bool CloseCStream(CStream stream);

}  // namespace platform

}  // namespace corvane
