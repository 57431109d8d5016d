// Pretend guest memory for the command processor: tests, the benchmark and the fuzz target walk
// buffers placed in it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/pm4.h"

namespace ps4::test {

// 1 MiB of pretend guest memory at kWindowBase; everything outside it is unmapped.
class FakeGuestMemory final : public Pm4Host {
 public:
  static constexpr uint64_t kWindowBase = 0x7000'0000;
  static constexpr uint64_t kWindowSize = 1 << 20;

  uint8_t* Map(uint64_t address, uint64_t length) override {
    if (address < kWindowBase || length > kWindowSize ||
        address - kWindowBase > kWindowSize - length)
      return nullptr;
    return bytes_.data() + (address - kWindowBase);
  }
  void Yield() override {
    ++yields;
    if (onYield) onYield(*this);
  }
  void Print(const char* text) override {
    ++lines;
    lastLine = text;
    if (keepOutput) output += text;
  }

  uint32_t Read32(uint64_t address) {
    uint32_t value;
    memcpy(&value, Map(address, 4), 4);
    return value;
  }
  void Write32(uint64_t address, uint32_t value) { memcpy(Map(address, 4), &value, 4); }
  void Store(uint64_t address, const std::vector<uint32_t>& dwords) {
    memcpy(Map(address, dwords.size() * 4), dwords.data(), dwords.size() * 4);
  }

  uint64_t yields = 0;
  std::string output;
  bool keepOutput = true;  // off for runs that print millions of lines
  uint64_t lines = 0;
  std::string lastLine;
  void (*onYield)(FakeGuestMemory&) = nullptr;

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kWindowSize);
};

}  // namespace ps4::test
