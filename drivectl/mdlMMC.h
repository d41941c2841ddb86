// The MMC commands the disc lookup sends through the shared command transport (cCDROM):
// TEST UNIT READY with a bounded wait for a drive that is becoming ready, READ TOC in MSF
// form, and on top of them the table of tracks and the CDDB disc ID. Every procedure takes
// a drive ID from cCDROM::DrvIDFromDrvChr (or clsManager::DrvChr2DrvID); an ID that names
// no drive gives the answers of an empty drive. Commands go with direction in, no wait
// flag, 5 seconds each. Threading: the host's user-interface thread, which they block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "drivectl/TOCTable.h"

namespace corvane {

// The READ TOC reply the lookup asks for: header and 100 descriptors (99 tracks and the
// lead-out) of 8 bytes. Byte 3 is the last track number; descriptor i lies at 4 + 8 i,
// its ADR/CONTROL byte at +1, minutes, seconds and frames at +5, +6 and +7.
constexpr uint16_t kTOCReplyBytes = 804;

// True when the drive is ready. A drive that is becoming ready, or that reports a medium
// change, gets five more tries a second apart and then one last one; no medium, or any
// other failure, answers false at once.
bool TestUnitReadyRetry(const std::string& DrvID);
// READ TOC/PMA/ATIP (format, MSF bit, starting track, allocation length) into Buffer,
// which must hold AllocationLength bytes. True when the command succeeded.
bool ReadTOC(const std::string& DrvID, uint8_t Format, bool MSF, uint8_t Track, void* Buffer,
             uint16_t AllocationLength);
// The table of the disc in the drive; all zero when the drive is not ready.
TOCTable ReadTOCTable(const std::string& DrvID);
// The CDDB disc ID of the disc in the drive: 8 upper-case hexadecimal digits; "00000000"
// for a drive without a disc.
std::string CalcDiscID(const std::string& DrvID);

// The same two from a READ TOC reply in MSF form of `size` bytes (what the drive sent, or
// the buffer it went into). Only descriptors wholly inside the reply as its header sizes
// it are read: a reply that claims more tracks than it carries gives those it carries.
TOCTable TOCTableFromReply(const uint8_t* reply, size_t size);
std::string DiscIDFromReply(const uint8_t* reply, size_t size);

// The pause between the tries of TestUnitReadyRetry, in milliseconds (Sleep unless set;
// an empty function puts Sleep back). Tests count the pauses instead of waiting.
void SetTestUnitReadyPause(std::function<void(uint32_t ms)> pause);

}  // namespace corvane
