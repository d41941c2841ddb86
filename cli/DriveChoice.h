// The drive a command reads: --drive by letter or index, else the first disc image the
// line attached, else the first drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Args.h"

namespace corvane {

namespace cli {

// `letters` are the drives' letters in index order ("D", "E" ...), `images` the letters of
// the images attached. Fails with NoDrive or NoSuchDrive.
int32_t ChooseDrive(const Args& args, const std::vector<std::string>& letters,
                    const std::vector<char>& images);

// The name of a drive as GetDevicesXVal lists it ("D: ACME    CDROM ..."): the vendor,
// product and revision of its answer to INQUIRY without the blanks that pad them.
std::string InquiryName(const std::string& listed);

// The letters as a message lists them: "D:, E:".
std::string DriveList(const std::vector<std::string>& letters);

}  // namespace cli

}  // namespace corvane
