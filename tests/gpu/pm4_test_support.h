// A builder of PM4 command buffers in the fake guest memory, and a fixture that walks them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gpu/pm4.h"
#include "tests/gpu/fake_guest_memory.h"

namespace ps4::test {

inline uint32_t Type3Header(uint32_t opcode, uint32_t bodyDwords) {
  return 0xC0000000 | (bodyDwords - 1) << 16 | opcode << 8;
}

// Packets appended in order; Place() stores them in the window and gives the buffer to walk.
struct CommandBuilder {
  std::vector<uint32_t> dwords;

  CommandBuilder& Packet(uint32_t opcode, std::initializer_list<uint32_t> body) {
    dwords.push_back(Type3Header(opcode, static_cast<uint32_t>(body.size())));
    dwords.insert(dwords.end(), body);
    return *this;
  }
  CommandBuilder& Raw(std::initializer_list<uint32_t> values) {
    dwords.insert(dwords.end(), values);
    return *this;
  }
  uint64_t Bytes() const { return dwords.size() * 4; }
  Pm4Buffer Place(FakeGuestMemory& memory, uint64_t address) const {
    memory.Store(address, dwords);
    return {address, Bytes()};
  }
};

inline uint32_t Low(uint64_t address) {
  return static_cast<uint32_t>(address);
}
inline uint32_t High(uint64_t address) {
  return static_cast<uint32_t>(address >> 32);
}

// A processor and its memory; Walk submits buffers as one submit.
class Pm4Fixture : public ::testing::Test {
 protected:
  void Walk(std::vector<Pm4Buffer> buffers) { WalkSubmittedBuffers(processor, memory, buffers); }
  void Walk(const CommandBuilder& commands) {
    Walk(std::vector<Pm4Buffer>{commands.Place(memory, FakeGuestMemory::kWindowBase)});
  }

  std::unique_ptr<CommandProcessor> owned = std::make_unique<CommandProcessor>();
  CommandProcessor& processor = *owned;
  FakeGuestMemory memory;
};

}  // namespace ps4::test
