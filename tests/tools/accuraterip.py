#!/usr/bin/env python3
"""A second AccurateRip implementation, written apart from the library's from the published
algorithm, for the tests to judge it by. Also writes database files of the tests' making.

  checksums PCM [--first] [--last]
      PCM is raw 44.1 kHz 16-bit stereo little-endian. Prints one "name HEX" line each for
      crc32, crc32-no-silence, v1, v2 and frame450.
  discid LEADOUT START...
      Track start blocks and the lead-out block. Prints id1, id2, freedb and path lines.
  database OUT TRACKS ID1 ID2 FREEDB PRESSING...
      Writes a database file. Each PRESSING is a comma-separated list, one
      CONFIDENCE:CHECKSUM:FRAME450 per track (numbers in hexadecimal but the confidence).
"""
import operator
import struct
import sys
import zlib

FRAME = 588


def samples_of(pcm):
    count = len(pcm) // 4
    return struct.unpack("<%dI" % count, pcm[: count * 4])


def weighted(samples, first_position):
    """The sums of the low and of the high halves of sample x position, position from
    first_position on."""
    products = list(map(operator.mul, samples, range(first_position, first_position + len(samples))))
    low = sum(map((0xFFFFFFFF).__and__, products))
    high = sum(map((32).__rrshift__, products))
    return low, high


def checksums(pcm, first, last):
    samples = samples_of(pcm)
    n = len(samples)
    # Positions count from 1; the first track starts at 5 frames less one sample, the last
    # track stops 5 frames before its end.
    begin = 5 * FRAME if first else 1
    end = n - 5 * FRAME if last else n
    low, high = weighted(samples[begin - 1 : end], begin) if end >= begin else (0, 0)
    frame450 = 0
    if n >= 451 * FRAME:
        frame450 = weighted(samples[450 * FRAME : 451 * FRAME], 1)[0]
    words = struct.unpack("<%dH" % (len(pcm) // 2), pcm[: len(pcm) // 2 * 2])
    kept = struct.pack("<%dH" % sum(1 for w in words if w), *[w for w in words if w])
    return {
        "crc32": zlib.crc32(pcm),
        "crc32-no-silence": zlib.crc32(kept),
        "v1": low & 0xFFFFFFFF,
        "v2": (low + high) & 0xFFFFFFFF,
        "frame450": frame450 & 0xFFFFFFFF,
    }


def digit_sum(n):
    return sum(int(d) for d in str(n))


def disc_id(leadout, starts):
    id1 = sum(starts) + leadout
    id2 = sum(max(s, 1) * (i + 1) for i, s in enumerate(starts)) + leadout * (len(starts) + 1)
    seconds = [(s + 150) // 75 for s in starts]
    total = (leadout + 150) // 75 - seconds[0]
    freedb = (sum(digit_sum(s) for s in seconds) % 255) << 24 | total << 8 | len(starts)
    id1 &= 0xFFFFFFFF
    id2 &= 0xFFFFFFFF
    path = "/%x/%x/%x/dBAR-%03d-%08x-%08x-%08x.bin" % (
        id1 & 0xF, id1 >> 4 & 0xF, id1 >> 8 & 0xF, len(starts), id1, id2, freedb)
    return {"id1": id1, "id2": id2, "freedb": freedb, "path": path}


def database(out, tracks, id1, id2, freedb, pressings):
    data = b""
    for pressing in pressings:
        entries = [e.split(":") for e in pressing.split(",")]
        data += struct.pack("<BIII", tracks, id1, id2, freedb)
        for confidence, checksum, frame450 in entries:
            data += struct.pack("<BII", int(confidence), int(checksum, 16), int(frame450, 16))
    with open(out, "wb") as f:
        f.write(data)


def main(argv):
    command = argv[1]
    if command == "checksums":
        with open(argv[2], "rb") as f:
            pcm = f.read()
        for name, value in checksums(pcm, "--first" in argv, "--last" in argv).items():
            print("%s %08X" % (name, value))
    elif command == "discid":
        result = disc_id(int(argv[2]), [int(a) for a in argv[3:]])
        for name in ("id1", "id2", "freedb"):
            print("%s %08x" % (name, result[name]))
        print("path", result["path"])
    elif command == "database":
        database(argv[2], int(argv[3]), int(argv[4], 16), int(argv[5], 16), int(argv[6], 16),
                 argv[7:])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
