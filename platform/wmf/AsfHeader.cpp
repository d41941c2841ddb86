/*
 * Rewrites the header of an ASF file in place without changing its length. PlaceContentDescription
 * reads the whole header into memory, Parse splits it into child objects, and Rebuild works out a
 * new content description and what is left of the extended one. The new header is assembled from
 * these and the other children, filled up with a padding object and written over the old one. Data
 * after the header never moves, and a result that would not fit leaves the file as it was.
 */
#include "platform/wmf/AsfHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/FileFailure.h"
#include "platform/PosixIo.h"
#include "platform/devices/DeviceIo.h"

namespace corvane {

namespace platform::wmf {

namespace {

using Bytes = std::vector<uint8_t>;
using GuidBytes = std::array<uint8_t, 16>;

// ASF stores the first three GUID fields little-endian and the last eight bytes in order, so Data1
// 0x75B22630 becomes 30 26 B2 75.
constexpr GuidBytes ToBytes(const GUID& g) {
  return {uint8_t(g.Data1),
          uint8_t(g.Data1 >> 8),
          uint8_t(g.Data1 >> 16),
          uint8_t(g.Data1 >> 24),
          uint8_t(g.Data2),
          uint8_t(g.Data2 >> 8),
          uint8_t(g.Data3),
          uint8_t(g.Data3 >> 8),
          g.Data4[0],
          g.Data4[1],
          g.Data4[2],
          g.Data4[3],
          g.Data4[4],
          g.Data4[5],
          g.Data4[6],
          g.Data4[7]};
}

constexpr GuidBytes kHeaderObject =
    ToBytes({0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}});
constexpr GuidBytes kContentDescription =
    ToBytes({0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}});
constexpr GuidBytes kExtendedContentDescription =
    ToBytes({0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}});
constexpr GuidBytes kPadding =
    ToBytes({0x1806D474, 0xCADF, 0x4509, {0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8}});

constexpr size_t kObjectHead = 24;  // identifier and 64-bit size
constexpr size_t kHeaderHead = 30;  // the header object's head, count and two reserved bytes
// The size comes from the file itself, so this 64 MiB ceiling limits the allocation made from it.
constexpr uint64_t kLargestHeader = 64u << 20;
// The content description's fields, in their order in the object.
constexpr const char* kFields[] = {"Title", "Author", "Copyright", "Description", "Rating"};
constexpr size_t kFieldCount = std::size(kFields);
constexpr uint16_t kUnicodeValue = 0;

uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void PutLe(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutObjectHead(Bytes& out, const GuidBytes& id, uint64_t size) {
  out.insert(out.end(), id.begin(), id.end());
  PutLe(out, size, 8);
}

// UTF-16LE bytes name one of the fields when they spell it in ASCII, NUL included.
std::optional<size_t> FieldOf(const uint8_t* name, size_t bytes) {
  for (size_t f = 0; f < kFieldCount; ++f) {
    size_t n = std::strlen(kFields[f]);
    // Two bytes per character with the NUL: "Title" needs exactly 12, which also keeps the reads
    // below inside the name.
    if (bytes != 2 * (n + 1)) continue;
    bool same = name[2 * n] == 0 && name[2 * n + 1] == 0;
    for (size_t i = 0; same && i < n; ++i) {
      char a = char(name[2 * i]), b = kFields[f][i];
      // Setting bit 0x20 folds ASCII case, so "TITLE" matches too; a nonzero high byte is a
      // mismatch.
      same = name[2 * i + 1] == 0 && (a | 0x20) == (b | 0x20);
    }
    if (same) return f;
  }
  return std::nullopt;
}

struct Child {
  GuidBytes id;
  size_t offset, size;  // within the header
};

struct Parsed {
  std::vector<Child> children;
  std::optional<size_t> content, extended;  // indexes into children
};

// Accepts the header only if its children, as many as it declares, fill it exactly to the last
// byte.
std::optional<Parsed> Parse(const Bytes& header) {
  if (header.size() < kHeaderHead ||
      !std::equal(kHeaderObject.begin(), kHeaderObject.end(), header.begin()))
    return std::nullopt;
  Parsed p;
  uint32_t count = uint32_t(Le(&header[24], 4));
  size_t at = kHeaderHead;
  for (uint32_t i = 0; i < count; ++i) {
    if (header.size() - at < kObjectHead) return std::nullopt;
    Child c;
    std::copy_n(header.begin() + long(at), 16, c.id.begin());
    uint64_t size = Le(&header[at + 16], 8);
    // The lower bound guarantees progress and the upper one keeps `at` within the header, so the
    // subtractions cannot wrap. Comparing with the remaining bytes before narrowing avoids an
    // overflowing sum.
    if (size < kObjectHead || size > header.size() - at) return std::nullopt;
    c.offset = at;
    c.size = size_t(size);
    if (c.id == kContentDescription) p.content = p.children.size();
    if (c.id == kExtendedContentDescription) p.extended = p.children.size();
    p.children.push_back(c);
    at += c.size;
  }
  if (at != header.size()) return std::nullopt;
  return p;
}

// The rebuilt pair: the content description with its fields, and the extended content
// description with what remains (empty when nothing does).
struct Rebuilt {
  Bytes content, extended;
  bool moved = false;
};

// Starts from the values in the content description, then lets matching extended records override
// them. nullopt means malformed data; a result with moved false carries no bytes and tells the
// caller to leave the file alone.
std::optional<Rebuilt> Rebuild(const Bytes& header, const Parsed& p) {
  std::array<std::optional<Bytes>, kFieldCount> fields;
  if (p.content) {
    const Child& c = p.children[*p.content];
    const uint8_t* body = &header[c.offset + kObjectHead];
    size_t bodySize = c.size - kObjectHead, at = 2 * kFieldCount;
    if (bodySize < at) return std::nullopt;
    for (size_t f = 0; f < kFieldCount; ++f) {
      size_t len = size_t(Le(body + 2 * f, 2));
      if (len > bodySize - at) return std::nullopt;
      if (len > 0) fields[f] = Bytes(body + at, body + at + len);
      at += len;
    }
  }
  Rebuilt r;
  Bytes kept;
  uint16_t keptCount = 0;
  if (p.extended) {
    const Child& c = p.children[*p.extended];
    const uint8_t* body = &header[c.offset + kObjectHead];
    size_t size = c.size - kObjectHead, at = 2;
    if (size < 2) return std::nullopt;
    uint16_t count = uint16_t(Le(body, 2));
    std::array<bool, kFieldCount> taken{};
    for (uint16_t i = 0; i < count; ++i) {
      size_t start = at;
      if (size - at < 2) return std::nullopt;
      size_t nameLen = size_t(Le(body + at, 2));
      // The 4 bytes after the name are the value's type and length. For "Title" with a 10-byte
      // value the record takes 2 + 12 + 4 + 10 = 28 bytes.
      if (size - at - 2 < nameLen + 4) return std::nullopt;
      const uint8_t* name = body + at + 2;
      uint16_t type = uint16_t(Le(name + nameLen, 2));
      size_t valueLen = size_t(Le(name + nameLen + 2, 2));
      const uint8_t* value = name + nameLen + 4;
      if (size_t(body + size - value) < valueLen) return std::nullopt;
      at = size_t(value - body) + valueLen;
      std::optional<size_t> f = FieldOf(name, nameLen);
      // Only the first string record for a field is moved. Later duplicates and values of other
      // types stay in the extended description.
      if (f && type == kUnicodeValue && !taken[*f]) {
        taken[*f] = true;
        fields[*f] = Bytes(value, value + valueLen);
        r.moved = true;
      } else {
        kept.insert(kept.end(), body + start, body + at);
        ++keptCount;
      }
    }
  }
  if (!r.moved) return r;

  Bytes strings;
  Bytes lengths;
  for (const auto& f : fields) {
    size_t len = f ? f->size() : 0;
    if (len > 0xFFFF) return std::nullopt;
    PutLe(lengths, len, 2);
    if (f) strings.insert(strings.end(), f->begin(), f->end());
  }
  PutObjectHead(r.content, kContentDescription, kObjectHead + lengths.size() + strings.size());
  r.content.insert(r.content.end(), lengths.begin(), lengths.end());
  r.content.insert(r.content.end(), strings.begin(), strings.end());
  if (keptCount > 0) {
    PutObjectHead(r.extended, kExtendedContentDescription, kObjectHead + 2 + kept.size());
    PutLe(r.extended, keptCount, 2);
    r.extended.insert(r.extended.end(), kept.begin(), kept.end());
  }
  return r;
}

HRESULT FileError(uint32_t error) {
  return HRESULT_FROM_WIN32(error);
}

// Notes why the file could not be read back, as its other failures are.
bool ReadAt(int fd, uint8_t* into, size_t count, off_t at, const std::string& path) {
  int error = ReadExactlyAt(fd, into, count, uint64_t(at));
  if (error != 0) NoteFileFailure(error, path);
  return error == 0;
}

bool WriteAt(int fd, const uint8_t* from, size_t count, off_t at) {
  return WriteAllAt(fd, from, count, uint64_t(at)) == 0;
}

struct Fd {
  int fd;
  // Closes the file on each return path of the caller; a failed open leaves -1, which is skipped.
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

HRESULT PlaceContentDescription(const std::string& path) {
  // Only a file can be read back and rewritten: what went to a device or a pipe stays as
  // the muxer wrote it (reading a pipe back would wait for ever).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return S_OK;
  // Without O_CREAT a missing file fails here. A failed stat above also gets this far, so that
  // open supplies the errno to note.
  Fd file{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  if (file.fd < 0) {
    NoteFileFailure(errno, path);
    return FileError(ERROR_ACCESS_DENIED);
  }
  uint8_t head[kHeaderHead];
  if (!ReadAt(file.fd, head, sizeof head, 0, path)) return FileError(ERROR_READ_FAULT);
  uint64_t headerSize = Le(head + 16, 8);
  if (headerSize < kHeaderHead || headerSize > kLargestHeader) return E_UNEXPECTED;
  Bytes header(headerSize);
  if (!ReadAt(file.fd, header.data(), header.size(), 0, path)) return FileError(ERROR_READ_FAULT);

  std::optional<Parsed> parsed = Parse(header);
  if (!parsed) return E_UNEXPECTED;
  std::optional<Rebuilt> rebuilt = Rebuild(header, *parsed);
  if (!rebuilt) return E_UNEXPECTED;
  if (!rebuilt->moved) return S_OK;

  // The content description goes where it stood, or just before the extended one.
  Bytes out(header.begin(), header.begin() + kHeaderHead);
  uint32_t count = 0;
  bool placed = false;
  for (size_t i = 0; i < parsed->children.size(); ++i) {
    const Child& c = parsed->children[i];
    bool isContent = parsed->content == i, isExtended = parsed->extended == i;
    // Whichever of the pair comes first marks the spot; both old objects are then skipped. A move
    // implies an extended description, so the new content is placed exactly once.
    if ((isContent || isExtended) && !placed) {
      out.insert(out.end(), rebuilt->content.begin(), rebuilt->content.end());
      ++count;
      placed = true;
    }
    if (isExtended && !rebuilt->extended.empty()) {
      out.insert(out.end(), rebuilt->extended.begin(), rebuilt->extended.end());
      ++count;
    }
    if (isContent || isExtended) continue;
    out.insert(out.end(), header.begin() + long(c.offset),
               header.begin() + long(c.offset + c.size));
    ++count;
  }
  // A larger header would overwrite the data behind it. This can happen when there was no content
  // description, as a new one adds 34 bytes of head and lengths.
  if (out.size() > header.size()) return S_OK;
  size_t slack = header.size() - out.size();
  // A gap of 1 to 23 bytes cannot hold a padding object's head. Moving a 28-byte Title record over
  // an equally long title, with other records remaining, frees 28 bytes: room for the head and 4
  // zeros.
  if (slack > 0 && slack < kObjectHead) return S_OK;
  if (slack > 0) {
    PutObjectHead(out, kPadding, slack);
    out.resize(header.size(), 0);
    ++count;
  }
  // The child count sits at byte 24, just after the object head, and is known only now. The
  // header's own size field stays right because the length is unchanged.
  for (int i = 0; i < 4; ++i) out[24 + i] = uint8_t(count >> (8 * i));
  if (!WriteAt(file.fd, out.data(), out.size(), 0)) {
    NoteFileFailure(errno ? errno : EIO, path);
    return FileError(ERROR_WRITE_FAULT);
  }
  return S_OK;
}

}  // namespace platform::wmf

}  // namespace corvane
