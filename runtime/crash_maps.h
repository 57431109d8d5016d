// The process's memory map as the kernel lists it, read and searched without allocating, for the
// crash handler's module lookup and the region test of its stack walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ps4 {

struct MappedRegion {
  uint64_t begin = 0;  // [begin, end)
  uint64_t end = 0;
  bool readable = false;
  bool writable = false;
  std::string_view path;  // empty for anonymous memory; "[stack]" and the like for the kernel's
};

// Reads /proc/self/maps into buffer with open/read; returns the bytes read (cut at capacity).
size_t ReadProcessMaps(char* buffer, size_t capacity);

// The region holding address; false when no line of maps covers it.
bool FindMappedRegion(std::string_view maps, uint64_t address, MappedRegion& region);

// A module is a region backed by a file; its base is where the file's lowest mapping begins.
bool isModuleRegion(const MappedRegion& region);
uint64_t ModuleBase(std::string_view maps, const MappedRegion& region);
// The part of the path after its last '/'.
std::string_view ModuleFileName(const MappedRegion& region);

// True when [address, address + length) lies inside one readable region.
bool isRangeInOneReadableRegion(std::string_view maps, uint64_t address, uint64_t length);

}  // namespace ps4
