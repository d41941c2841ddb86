// Tidies the header of a finished ASF file. FFmpeg's muxer writes every attribute into the
// extended content description, so Title and Author also appear there beside the content
// description object, and Description never reaches that object. Readers then see doubled
// titles. This moves the five content description fields (Title, Author, Copyright,
// Description, Rating) into that object alone, keeping the header's size with a padding
// object so that no byte of the data moves.
#pragma once

#include <string>

#include "platform/wmf/WMFormat.h"

namespace corvane {

namespace platform::wmf {

// S_OK also when there is nothing to move or no room to move it, or `path` is no regular
// file (a device, a pipe: it stays as it was); a failure when the file cannot be read or
// written or its header is not ASF.
HRESULT PlaceContentDescription(const std::string& path);

}  // namespace platform::wmf

}  // namespace corvane
