#include "guest/loader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "config/user_dir.h"
#include "guest/title.h"

namespace ps4 {
namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint64_t kMaxFileSize = 0x10000000;
// The distance between two fixed bases: a larger image would overlap the next candidate.
constexpr uint64_t kMaxSpan = 0x10000000;
constexpr uint64_t kImageGranularity = 0x10000;
constexpr uint64_t kFixedBases[] = {0x10000000, 0x20000000, 0x30000000,
                                    0x40000000, 0x50000000, 0x60000000};

constexpr uint32_t kSelfMagic = 0x1D3D154F;
constexpr uint64_t kSelfElfHeader = 288;
constexpr uint64_t kSelfMinimumSize = 352;
constexpr uint64_t kSelfEntrySize = 32;
// The entry at 32 is never a load segment's source; only these seven are.
constexpr uint64_t kSelfFirstEntry = 64;
constexpr uint64_t kSelfEntryCount = 7;

constexpr uint64_t kElfHeaderSize = 64;
constexpr uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfLittleEndian = 1;
constexpr uint64_t kProgramHeaderFieldsSize = 48;  // p_type .. p_memsz
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kExecutableFlag = 1;

constexpr uint32_t kRelativeRelocation = 8;
constexpr uint64_t kRelocationRecordSize = 24;
// Real relocation tables come in long runs; shorter runs of valid-looking records are noise.
constexpr size_t kMinimumRelocationRun = 8;
constexpr uint64_t kFirstRelocatableOffset = 4096;

constexpr uint8_t kIndirectJump[] = {0xFF, 0x25};  // jmp *disp32(%rip)
constexpr uint64_t kIndirectJumpLength = 6;

GuestImage g_image;

bool Fits(uint64_t position, uint64_t length, uint64_t size) {
  return position <= size && length <= size - position;
}

// Callers check bounds first; reads are unaligned by nature.
template <typename T>
T Read(Bytes bytes, uint64_t position) {
  T value;
  memcpy(&value, bytes.data() + position, sizeof value);
  return value;
}

bool HasElfMagic(Bytes bytes, uint64_t position) {
  return Fits(position, sizeof kElfMagic, bytes.size()) &&
         memcmp(bytes.data() + position, kElfMagic, sizeof kElfMagic) == 0;
}

bool IsSelf(Bytes bytes) {
  return bytes.size() >= kSelfMinimumSize && Read<uint32_t>(bytes, 0) == kSelfMagic &&
         HasElfMagic(bytes, kSelfElfHeader);
}

struct SelfEntry {
  uint64_t offset;
  uint64_t size;
};

std::vector<SelfEntry> ReadSelfEntries(Bytes bytes) {
  std::vector<SelfEntry> entries;
  for (uint64_t i = 0; i < kSelfEntryCount; ++i) {
    uint64_t at = kSelfFirstEntry + i * kSelfEntrySize;
    SelfEntry entry{Read<uint64_t>(bytes, at + 8), Read<uint64_t>(bytes, at + 16)};
    if (entry.size != 0 && Fits(entry.offset, entry.size, bytes.size())) entries.push_back(entry);
  }
  return entries;
}

// The file position of the ELF header, or nothing for an unknown form.
std::optional<uint64_t> LocateElfHeader(Bytes bytes) {
  uint64_t header;
  if (IsSelf(bytes)) {
    header = kSelfElfHeader;
  } else if (bytes.size() >= kElfHeaderSize && HasElfMagic(bytes, 0)) {
    header = 0;
  } else {
    return std::nullopt;
  }
  if (bytes[header + 4] != kElfClass64 || bytes[header + 5] != kElfLittleEndian) {
    return std::nullopt;
  }
  return header;
}

// The fields a load segment uses (p_type is tested on its own, before the rest is read).
struct ProgramHeader {
  uint32_t flags;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t filesz;
  uint64_t memsz;
};

ProgramHeader ReadProgramHeader(Bytes bytes, uint64_t at) {
  return {Read<uint32_t>(bytes, at + 4), Read<uint64_t>(bytes, at + 8),
          Read<uint64_t>(bytes, at + 16), Read<uint64_t>(bytes, at + 32),
          Read<uint64_t>(bytes, at + 40)};
}

struct ProgramHeaderTable {
  uint64_t first;
  uint64_t entrySize;
  uint64_t count;

  uint64_t At(uint64_t index) const { return first + index * entrySize; }
};

bool IsLoadSegment(Bytes bytes, uint64_t header) {
  return Read<uint32_t>(bytes, header) == kLoadSegment;
}

// The program header table, or nothing when it (or a header's fields, which a tiny e_phentsize
// could push past the table) leaves the file. Headers only move forward through the file, so the
// last one fitting means every one does.
std::optional<ProgramHeaderTable> LocateProgramHeaders(Bytes bytes, uint64_t elfHeader) {
  uint64_t tableOffset = Read<uint64_t>(bytes, elfHeader + 32);
  if (tableOffset > bytes.size() - elfHeader) return std::nullopt;
  ProgramHeaderTable table{elfHeader + tableOffset, Read<uint16_t>(bytes, elfHeader + 54),
                           Read<uint16_t>(bytes, elfHeader + 56)};
  if (!Fits(table.first, table.entrySize * table.count, bytes.size())) return std::nullopt;
  if (table.count != 0 &&
      !Fits(table.At(table.count - 1), kProgramHeaderFieldsSize, bytes.size())) {
    return std::nullopt;
  }
  return table;
}

// A SELF carries its segments in its own entries, matched to program headers by size.
std::optional<uint64_t> SegmentSource(const ProgramHeader& header,
                                      const std::optional<std::vector<SelfEntry>>& selfEntries) {
  if (!selfEntries) return header.offset;
  for (const SelfEntry& entry : *selfEntries) {
    if (entry.size == header.filesz) return entry.offset;
  }
  return std::nullopt;
}

size_t CountLoadSegments(Bytes bytes, const ProgramHeaderTable& table) {
  size_t count = 0;
  for (uint64_t i = 0; i < table.count; ++i) count += IsLoadSegment(bytes, table.At(i)) ? 1 : 0;
  return count;
}

// Fills segments and span; false when a segment cannot be placed safely.
bool ReadSegments(Bytes bytes, uint64_t elfHeader,
                  const std::optional<std::vector<SelfEntry>>& selfEntries, GuestImage& image) {
  std::optional<ProgramHeaderTable> table = LocateProgramHeaders(bytes, elfHeader);
  if (!table) return false;
  // Sized once: a table may hold 65,535 load headers, and growing the list step by step would
  // allocate and copy it over and over.
  image.segments.reserve(CountLoadSegments(bytes, *table));
  for (uint64_t i = 0; i < table->count; ++i) {
    if (!IsLoadSegment(bytes, table->At(i))) continue;
    ProgramHeader header = ReadProgramHeader(bytes, table->At(i));
    std::optional<uint64_t> source = SegmentSource(header, selfEntries);
    if (!source) return false;
    if (header.memsz > UINT64_MAX - header.vaddr) return false;
    uint64_t available = *source < bytes.size() ? bytes.size() - *source : 0;
    uint64_t copyLength = std::min({header.filesz, available, header.memsz});
    image.segments.push_back({header.vaddr, header.memsz, header.flags, *source, copyLength});
    image.span = std::max(image.span, header.vaddr + header.memsz);
    if (image.span > kMaxSpan) return false;
  }
  return !image.segments.empty() && image.span != 0;
}

bool IsRelativeRecord(Bytes bytes, uint64_t at, uint64_t span) {
  // The type word rules out almost every position, so it is tested first.
  if (Read<uint32_t>(bytes, at + 8) != kRelativeRelocation) return false;
  uint64_t offset = Read<uint64_t>(bytes, at);
  uint64_t addend = Read<uint64_t>(bytes, at + 16);
  return offset >= kFirstRelocatableOffset && Fits(offset, sizeof(uint64_t), span) &&
         offset % 8 == 0 && addend < span;
}

size_t CountRelocationRun(Bytes bytes, uint64_t at, uint64_t span) {
  size_t count = 0;
  while (Fits(at, kRelocationRecordSize, bytes.size()) && IsRelativeRecord(bytes, at, span)) {
    ++count;
    at += kRelocationRecordSize;
  }
  return count;
}

// No dynamic section is read: the relocation table is found by its shape anywhere in the file.
std::vector<GuestRelocation> ScanRelocations(Bytes bytes, uint64_t span) {
  std::vector<GuestRelocation> relocations;
  uint64_t at = 0;
  while (Fits(at, kRelocationRecordSize, bytes.size())) {
    size_t run = CountRelocationRun(bytes, at, span);
    if (run < kMinimumRelocationRun) {
      at += 8;
      continue;
    }
    for (size_t i = 0; i < run; ++i, at += kRelocationRecordSize) {
      relocations.push_back(
          {Read<uint64_t>(bytes, at), kRelativeRelocation, Read<uint64_t>(bytes, at + 16)});
    }
  }
  return relocations;
}

// The file bytes of one segment, addressed by image offset.
struct SegmentBytes {
  Bytes bytes;
  const GuestSegment& segment;

  uint64_t End() const { return segment.imageOffset + segment.copyLength; }
  uint8_t At(uint64_t imageOffset) const {
    return bytes[segment.source + (imageOffset - segment.imageOffset)];
  }
  bool IsIndirectJump(uint64_t imageOffset) const {
    return At(imageOffset) == kIndirectJump[0] && At(imageOffset + 1) == kIndirectJump[1];
  }
  // The pointer slot an indirect jump at this offset goes through.
  uint64_t JumpSlot(uint64_t imageOffset) const {
    int32_t displacement;
    uint8_t raw[sizeof displacement];
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = At(imageOffset + 2 + i);
    memcpy(&displacement, raw, sizeof displacement);
    return imageOffset + kIndirectJumpLength + static_cast<uint64_t>(int64_t{displacement});
  }
};

const GuestSegment* FindPltSegment(const std::vector<GuestSegment>& segments) {
  const GuestSegment* found = nullptr;
  for (const GuestSegment& segment : segments) {
    if ((segment.flags & kExecutableFlag) != 0 && segment.imageOffset <= title::kPltStart &&
        segment.imageOffset + segment.copyLength >= title::kPltFirstEntry) {
      found = &segment;
    }
  }
  return found;
}

// An import's identity is its position in the PLT: walk the entries while their pointer slots
// follow each other. A slot outside the image would be written by the import wiring, so the
// chain ends there too.
std::vector<uint64_t> ScanImportSlots(Bytes bytes, const std::vector<GuestSegment>& segments,
                                      uint64_t span) {
  const GuestSegment* segment = FindPltSegment(segments);
  if (segment == nullptr) return {};
  SegmentBytes plt{bytes, *segment};
  if (plt.End() < title::kPltFirstEntry + kIndirectJumpLength ||
      !plt.IsIndirectJump(title::kPltHeaderJump)) {
    return {};
  }
  std::vector<uint64_t> slots;
  uint64_t previous = plt.JumpSlot(title::kPltHeaderJump);
  for (uint64_t entry = title::kPltFirstEntry; entry + kIndirectJumpLength <= plt.End();
       entry += title::kPltEntrySize) {
    if (!plt.IsIndirectJump(entry)) break;
    uint64_t slot = plt.JumpSlot(entry);
    if (slot != previous + 8 || !Fits(slot, sizeof(uint64_t), span)) break;
    slots.push_back(slot);
    previous = slot;
  }
  return slots;
}

uint64_t MappedSize(uint64_t span) {
  return (span + kImageGranularity - 1) & ~(kImageGranularity - 1);
}

uint8_t* MapAtFixedBase(uint64_t size) {
  for (uint64_t address : kFixedBases) {
    void* wanted = reinterpret_cast<void*>(address);
    void* mapped = mmap(wanted, size, PROT_READ | PROT_WRITE | PROT_EXEC,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == wanted) return static_cast<uint8_t*>(mapped);
    // Older kernels and valgrind take the address as a mere hint and map elsewhere.
    if (mapped != MAP_FAILED) munmap(mapped, size);
  }
  return nullptr;
}

void ReleaseImage() {
  if (g_image.base != nullptr) munmap(g_image.base, MappedSize(g_image.span));
  g_image = GuestImage{};
}

}  // namespace

std::optional<GuestImage> parseGuestImage(std::vector<uint8_t> fileBytes) {
  GuestImage image;
  image.fileBytes = std::move(fileBytes);
  Bytes bytes(image.fileBytes);
  std::optional<uint64_t> elfHeader = LocateElfHeader(bytes);
  if (!elfHeader) return std::nullopt;
  std::optional<std::vector<SelfEntry>> selfEntries;
  if (*elfHeader == kSelfElfHeader) selfEntries = ReadSelfEntries(bytes);
  if (!ReadSegments(bytes, *elfHeader, selfEntries, image)) return std::nullopt;
  image.entry = Read<uint64_t>(bytes, *elfHeader + 24);
  image.relocations = ScanRelocations(bytes, image.span);
  image.importSlots = ScanImportSlots(bytes, image.segments, image.span);
  return image;
}

bool loadGuestImage(const std::string& path) {
  ReleaseImage();
  std::optional<std::vector<uint8_t>> bytes = ReadRegularFile(path, kMaxFileSize);
  if (!bytes) return false;
  std::optional<GuestImage> image = parseGuestImage(std::move(*bytes));
  if (!image) return false;
  // Fresh anonymous pages are zero, so only the file bytes need copying.
  image->base = MapAtFixedBase(MappedSize(image->span));
  if (image->base == nullptr) return false;
  copyGuestSegments(*image, image->base);
  g_image = std::move(*image);
  return true;
}

size_t applyRelocations() {
  if (g_image.base == nullptr) return 0;
  return relocateGuestImage(g_image, g_image.base);
}

void copyGuestSegments(const GuestImage& image, uint8_t* base) {
  for (const GuestSegment& segment : image.segments) {
    if (segment.copyLength == 0) continue;  // its source may lie past the end of the file
    memcpy(base + segment.imageOffset, image.fileBytes.data() + segment.source, segment.copyLength);
  }
}

size_t relocateGuestImage(const GuestImage& image, uint8_t* base) {
  for (const GuestRelocation& relocation : image.relocations) {
    uint64_t value = reinterpret_cast<uint64_t>(base) + relocation.addend;
    memcpy(base + relocation.imageOffset, &value, sizeof value);
  }
  return image.relocations.size();
}

namespace {

constexpr uint64_t kPageBytes = 4096;

bool IsZeroPage(const uint8_t* page) {
  static const uint8_t kZeroPage[kPageBytes] = {};
  return memcmp(page, kZeroPage, kPageBytes) == 0;
}

// Zeroes [from, to) of base, giving the pages back where the kernel can take them.
void ZeroPages(uint8_t* base, uint64_t from, uint64_t to) {
  if (to <= from) return;
  if (madvise(base + from, to - from, MADV_DONTNEED) != 0) memset(base + from, 0, to - from);
}

}  // namespace

GuestImageCopy CopyGuestImage(uint8_t* base, uint64_t span) {
  GuestImageCopy copy;
  copy.span = span;
  const uint64_t wholePages = span / kPageBytes * kPageBytes;
  uint64_t zeroFrom = 0;
  for (uint64_t offset = 0; offset < wholePages; offset += kPageBytes) {
    if (IsZeroPage(base + offset)) continue;
    ZeroPages(base, zeroFrom, offset);
    copy.pageOffsets.push_back(offset);
    copy.pageBytes.insert(copy.pageBytes.end(), base + offset, base + offset + kPageBytes);
    zeroFrom = offset + kPageBytes;
  }
  ZeroPages(base, zeroFrom, wholePages);
  copy.tail.assign(base + wholePages, base + span);
  return copy;
}

void RestoreGuestImage(const GuestImageCopy& copy, uint8_t* base) {
  const uint64_t wholePages = copy.span / kPageBytes * kPageBytes;
  uint64_t zeroFrom = 0;
  for (size_t page = 0; page < copy.pageOffsets.size(); ++page) {
    uint64_t offset = copy.pageOffsets[page];
    ZeroPages(base, zeroFrom, offset);
    memcpy(base + offset, &copy.pageBytes[page * kPageBytes], kPageBytes);
    zeroFrom = offset + kPageBytes;
  }
  ZeroPages(base, zeroFrom, wholePages);
  if (!copy.tail.empty()) memcpy(base + wholePages, copy.tail.data(), copy.tail.size());
}

const GuestImage& guestImage() {
  return g_image;
}
uint8_t* guestImageBase() {
  return g_image.base;
}
uint64_t guestImageSpan() {
  return g_image.span;
}
bool isInsideGuestImage(uint64_t offset, uint64_t length) {
  return g_image.base != nullptr && Fits(offset, length, g_image.span);
}

}  // namespace ps4
