/*
 * Parses the kernel's /proc/self/maps text, which ReadProcessMaps copies into a caller's buffer,
 * without allocating. ForEachRegion splits the text at newlines and hands each line that
 * ParseMapsLine accepts to a visitor, which can stop the scan; every lookup below is built on it.
 * Each returned path is a view into the maps text, so that buffer must outlive the regions.
 */
#include "runtime/crash_maps.h"

#include <fcntl.h>
#include <unistd.h>

namespace ps4 {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses hexadecimal digits at the front of text and drops them from it.
uint64_t TakeHex(std::string_view& text) {
  uint64_t value = 0;
  while (!text.empty() && HexDigitValue(text.front()) >= 0) {
    value = (value << 4) | static_cast<uint64_t>(HexDigitValue(text.front()));
    text.remove_prefix(1);
  }
  return value;
}

void SkipSpaces(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

void SkipField(std::string_view& text) {
  while (!text.empty() && text.front() != ' ') text.remove_prefix(1);
  SkipSpaces(text);
}

// One line: "begin-end perms offset dev inode   path".
bool ParseMapsLine(std::string_view line, MappedRegion& region) {
  region.begin = TakeHex(line);
  if (line.empty() || line.front() != '-') return false;
  line.remove_prefix(1);
  region.end = TakeHex(line);
  SkipSpaces(line);
  if (line.size() < 4) return false;
  region.readable = line[0] == 'r';
  region.writable = line[1] == 'w';
  SkipField(line);  // permissions
  SkipField(line);  // offset
  SkipField(line);  // device
  SkipField(line);  // inode
  // After the inode, SkipField also drops the padding spaces, so the path starts at its first
  // character or is empty for anonymous memory.
  region.path = line;
  // Rejects empty ranges, such as a garbled line whose two addresses both parse as 0.
  return region.begin < region.end;
}

// Calls visit(region) for each parsed line until it returns true; returns whether one did.
template <typename Visit>
bool ForEachRegion(std::string_view maps, Visit visit) {
  while (!maps.empty()) {
    size_t newline = maps.find('\n');
    std::string_view line = maps.substr(0, newline);
    // A last line without a newline is still visited.
    maps.remove_prefix(newline == std::string_view::npos ? maps.size() : newline + 1);
    MappedRegion region;
    if (ParseMapsLine(line, region) && visit(region)) return true;
  }
  return false;
}

}  // namespace

size_t ReadProcessMaps(char* buffer, size_t capacity) {
  int descriptor = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  size_t filled = 0;
  // Stops when the buffer is full or read returns 0 or an error, and keeps whatever was read
  // before. No NUL terminator is added.
  while (filled < capacity) {
    ssize_t got = read(descriptor, buffer + filled, capacity - filled);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  close(descriptor);
  return filled;
}

bool FindMappedRegion(std::string_view maps, uint64_t address, MappedRegion& region) {
  return ForEachRegion(maps, [&](const MappedRegion& candidate) {
    if (address < candidate.begin || address >= candidate.end) return false;
    region = candidate;
    return true;
  });
}

bool isModuleRegion(const MappedRegion& region) {
  return !region.path.empty() && region.path.front() == '/';
}

uint64_t ModuleBase(std::string_view maps, const MappedRegion& region) {
  uint64_t base = region.begin;
  ForEachRegion(maps, [&](const MappedRegion& candidate) {
    // The visitor never stops the scan, so every line is checked and the lowest start among lines
    // with exactly this path is kept. For example, mappings of one file at 0x400000 and 0x401000
    // give base 0x400000 for either region.
    if (candidate.path == region.path && candidate.begin < base) base = candidate.begin;
    return false;
  });
  return base;
}

std::string_view ModuleFileName(const MappedRegion& region) {
  size_t slash = region.path.rfind('/');
  return slash == std::string_view::npos ? region.path : region.path.substr(slash + 1);
}

bool isRangeInOneReadableRegion(std::string_view maps, uint64_t address, uint64_t length) {
  MappedRegion region;
  if (!FindMappedRegion(maps, address, region) || !region.readable) return false;
  // FindMappedRegion gives begin <= address < end, so end - address cannot wrap. For example,
  // address 0x1ff8 in a region ending at 0x2000 leaves only 8 bytes, so length 16 fails.
  return length <= region.end - address;
}

}  // namespace ps4
