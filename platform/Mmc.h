// The language of optical drives, as the library speaks it and the virtual drive answers
// it: command operation codes and the fields of the command blocks built here, SCSI status
// bytes, and the sense keys and codes of a CHECK CONDITION. Whatever builds, serves or
// judges a command block reads its numbers here.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

namespace mmc {

// Operation codes (byte 0 of a command block).
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kPreventAllowMediumRemoval = 0x1E;
constexpr uint8_t kReadCapacity = 0x25;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kReadSubChannel = 0x42;
constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kGetConfiguration = 0x46;
constexpr uint8_t kGetEventStatusNotification = 0x4A;
constexpr uint8_t kReadDiscInformation = 0x51;
constexpr uint8_t kReadTrackInformation = 0x52;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kReportLuns = 0xA0;
constexpr uint8_t kRead12 = 0xA8;
constexpr uint8_t kSetCdSpeed = 0xBB;
constexpr uint8_t kReadCd = 0xBE;

// The bytes of a data sector's user data (Mode 1), which READ(10), READ(12) and READ
// CAPACITY count in.
constexpr uint32_t kUserDataBytes = 2048;

// READ TOC/PMA/ATIP: the MSF bit of byte 1, the formats of byte 2, and the track number
// of the lead-out in a descriptor (also the starting track that asks for it alone).
constexpr uint8_t kTocMsf = 0x02;
constexpr uint8_t kTocFormatToc = 0;
constexpr uint8_t kTocFormatSessions = 1;
constexpr uint8_t kTocFormatFullToc = 2;
constexpr uint8_t kTocFormatCdText = 5;
constexpr uint8_t kLeadOutTrack = 0xAA;
// The CONTROL bit of a track's ADR/CONTROL nibbles that marks data.
constexpr uint8_t kControlDataTrack = 0x04;

// READ CD: the expected sector types of byte 1 (bits 2 to 4), the fields of byte 9, and the
// sub-channel selection of byte 10.
constexpr uint8_t kSectorTypeAny = 0;
constexpr uint8_t kSectorTypeCdda = 1;
constexpr uint8_t kSectorTypeMode1 = 2;
constexpr uint8_t kReadCdUserData = 0x10;
// Sync, all headers, user data, EDC and ECC: the whole raw sector, for audio and data alike.
constexpr uint8_t kReadCdWholeSector = 0xF8;
constexpr uint8_t kReadCdNoSubChannel = 0;
constexpr uint8_t kReadCdFormattedQ = 0x02;
// The formatted Q sub-channel behind a sector: 12 bytes of Q and 4 of padding.
constexpr uint32_t kFormattedQBytes = 16;

// READ SUB-CHANNEL: the SubQ bit of byte 2 and the data formats of byte 3.
constexpr uint8_t kSubQ = 0x40;
constexpr uint8_t kSubChannelPosition = 1;
constexpr uint8_t kSubChannelCatalog = 2;
constexpr uint8_t kSubChannelIsrc = 3;

// START STOP UNIT byte 4: LoEj alone ejects, LoEj with Start loads.
constexpr uint8_t kStart = 0x01;
constexpr uint8_t kLoadEject = 0x02;
constexpr uint8_t kEject = kLoadEject;
constexpr uint8_t kLoad = kLoadEject | kStart;

// SCSI status bytes.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

// Sense data: the response codes of fixed and descriptor format (current and deferred), and
// the VALID bit that says the information field holds a block address.
constexpr uint8_t kSenseFixedCurrent = 0x70;
constexpr uint8_t kSenseDescriptorCurrent = 0x72;
constexpr uint8_t kSenseDescriptorDeferred = 0x73;
constexpr uint8_t kSenseValid = 0x80;

// Sense keys.
constexpr uint8_t kSenseKeyNoSense = 0x00;
constexpr uint8_t kSenseKeyNotReady = 0x02;
constexpr uint8_t kSenseKeyMediumError = 0x03;
constexpr uint8_t kSenseKeyHardwareError = 0x04;
constexpr uint8_t kSenseKeyIllegalRequest = 0x05;
constexpr uint8_t kSenseKeyUnitAttention = 0x06;

// Additional sense codes, and the qualifiers that tell them apart.
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscUnrecoveredReadError = 0x11;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscBlockOutOfRange = 0x21;
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
constexpr uint8_t kAscLunNotSupported = 0x25;
constexpr uint8_t kAscMediumChanged = 0x28;
constexpr uint8_t kAscSavingNotSupported = 0x39;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscRemovalPrevented = 0x53;
constexpr uint8_t kAscIllegalModeForTrack = 0x64;
constexpr uint8_t kAscqBecomingReady = 0x01;
constexpr uint8_t kAscqTrayOpen = 0x02;

// Sense key, additional sense code and qualifier of a CHECK CONDITION answer.
struct SenseCode {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool operator==(const SenseCode&) const = default;
};

// The ones an optical drive gives for the conditions the virtual drive can be put into.
constexpr SenseCode kNoMediumTrayOpen{kSenseKeyNotReady, kAscMediumNotPresent, kAscqTrayOpen};
constexpr SenseCode kNotReady{kSenseKeyNotReady, kAscNotReady, 0x00};
constexpr SenseCode kBecomingReady{kSenseKeyNotReady, kAscNotReady, kAscqBecomingReady};
constexpr SenseCode kUnrecoveredReadError{kSenseKeyMediumError, kAscUnrecoveredReadError, 0x00};
constexpr SenseCode kInvalidOpcode{kSenseKeyIllegalRequest, kAscInvalidOpcode, 0x00};
constexpr SenseCode kBlockOutOfRange{kSenseKeyIllegalRequest, kAscBlockOutOfRange, 0x00};
constexpr SenseCode kInvalidFieldInCdb{kSenseKeyIllegalRequest, kAscInvalidFieldInCdb, 0x00};
constexpr SenseCode kLunNotSupported{kSenseKeyIllegalRequest, kAscLunNotSupported, 0x00};
constexpr SenseCode kSavingNotSupported{kSenseKeyIllegalRequest, kAscSavingNotSupported, 0x00};
constexpr SenseCode kRemovalPrevented{kSenseKeyIllegalRequest, kAscRemovalPrevented, 0x02};
constexpr SenseCode kIllegalModeForTrack{kSenseKeyIllegalRequest, kAscIllegalModeForTrack, 0x00};
constexpr SenseCode kMediumChanged{kSenseKeyUnitAttention, kAscMediumChanged, 0x00};

// The command blocks more than one part builds.

constexpr std::array<uint8_t, 6> TestUnitReadyBlock() {
  return {kTestUnitReady, 0, 0, 0, 0, 0};
}

constexpr std::array<uint8_t, 6> InquiryBlock(uint8_t allocation) {
  return {kInquiry, 0, 0, 0, allocation, 0};
}

// `action`: kEject or kLoad.
constexpr std::array<uint8_t, 6> StartStopBlock(uint8_t action) {
  return {kStartStopUnit, 0, 0, 0, action, 0};
}

constexpr std::array<uint8_t, 10> ReadTocBlock(bool msf, uint8_t format, uint8_t track,
                                               uint16_t allocation) {
  return {kReadToc,
          uint8_t(msf ? kTocMsf : 0),
          format,
          0,
          0,
          0,
          track,
          uint8_t(allocation >> 8),
          uint8_t(allocation),
          0};
}

// `count` sectors from block `lba`, the fields of `fields` (byte 9) of each, and the
// sub-channel `subChannel` behind them.
constexpr std::array<uint8_t, 12> ReadCdBlock(uint32_t lba, uint32_t count, uint8_t fields,
                                              uint8_t subChannel = kReadCdNoSubChannel,
                                              uint8_t sectorType = kSectorTypeAny) {
  return {kReadCd,
          uint8_t(sectorType << 2),
          uint8_t(lba >> 24),
          uint8_t(lba >> 16),
          uint8_t(lba >> 8),
          uint8_t(lba),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          fields,
          subChannel,
          0};
}

constexpr std::array<uint8_t, 10> ReadSubChannelBlock(uint8_t format, uint8_t track,
                                                      uint8_t allocation) {
  return {kReadSubChannel, 0, kSubQ, format, 0, 0, track, 0, allocation, 0};
}

}  // namespace mmc

}  // namespace corvane
