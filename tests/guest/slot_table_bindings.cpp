// The slot table against the families' binding lists, and the names traces and reports print.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "guest/slot_table.h"

namespace ps4 {
namespace {

// Number to class for every named row; a repeated number would be overwritten here, which the
// uniqueness test catches.
std::map<uint32_t, SlotClass> ClassByNumber() {
  std::map<uint32_t, SlotClass> classes;
  for (const SlotInfo& info : NamedSlots()) classes[info.number] = info.kind;
  return classes;
}

TEST(SlotTable, NamedRowsAreUniqueAndBelowTheTableSize) {
  std::set<uint32_t> seen;
  for (const SlotInfo& info : NamedSlots()) {
    EXPECT_LT(info.number, kSlotTableSize);
    // insert's second is false when the number was already present, which marks a repeat.
    EXPECT_TRUE(seen.insert(info.number).second) << "slot " << info.number << " listed twice";
    ASSERT_NE(info.name, nullptr);
    // STREQ compares text, so the lookup may return a different pointer with the same name.
    EXPECT_STREQ(slotName(info.number), info.name);
  }
}

// Each binding must name a known handler-class row, bind no slot twice, and be exactly what
// slotHandler returns for that slot.
TEST(SlotTable, EveryBindingFillsAHandlerRowAndNoSlotIsBoundTwice) {
  std::map<uint32_t, SlotClass> classes = ClassByNumber();
  std::set<uint32_t> bound;
  for (std::span<const SlotBinding> family : FamilySlotBindings()) {
    for (const SlotBinding& binding : family) {
      auto row = classes.find(binding.slot);
      ASSERT_NE(row, classes.end()) << "slot " << binding.slot << " is not a named slot";
      EXPECT_EQ(row->second, SlotClass::kHandler) << "slot " << binding.slot;
      EXPECT_TRUE(bound.insert(binding.slot).second) << "slot " << binding.slot << " bound twice";
      EXPECT_NE(binding.handler, nullptr) << "slot " << binding.slot;
      EXPECT_EQ(slotHandler(binding.slot), binding.handler) << "slot " << binding.slot;
    }
  }
  // A handler row nobody binds yet takes the unimplemented path.
  for (const auto& [slot, kind] : classes) {
    // A handler row that no family binds must look up as null, not as some default handler.
    if (kind == SlotClass::kHandler && !bound.contains(slot)) {
      EXPECT_EQ(slotHandler(slot), nullptr) << "slot " << slot;
    }
  }
}

TEST(SlotTable, ClassesDecideTheBehaviourOfUnboundSlots) {
  for (const SlotInfo& info : NamedSlots()) {
    if (info.kind == SlotClass::kUnimplemented) {
      EXPECT_EQ(slotHandler(info.number), nullptr) << info.name;
    }
    if (info.kind == SlotClass::kReturnsZero) {
      SlotHandler handler = slotHandler(info.number);
      ASSERT_NE(handler, nullptr) << info.name;
      GuestRegisterFrame frame{};
      // Non-zero argument and stack values show that a returns-zero handler answers 0 whatever it
      // is given.
      frame.gpr[0] = 0xDEAD;
      const uint64_t stack[2] = {1, 2};
      EXPECT_EQ(handler(GuestCall{&frame, 0, stack}), 0u) << info.name;
    }
  }
}

TEST(SlotTable, NamesAreTheTitlesVocabularyAndGapsHaveNone) {
  // Slots 223 and 387 both carry the same name, so names need not be unique.
  const std::pair<uint32_t, const char*> kNames[] = {
      {0, "free"},
      {13, "operator new"},
      {40, "std::ios_base::Init::Init"},
      {42, "atexit_init"},
      {69, "np: system event count"},
      {111, "sceVideoOut? (ctor head)"},
      {223, "scePthreadExit"},
      {387, "scePthreadExit"},
      {437, "sceGnmSubmitAndFlipCommandBuffers"},
      {463, "sceGnmIsUserPaEnabled"},
  };
  for (const auto& [slot, name] : kNames) EXPECT_STREQ(slotName(slot), name) << "slot " << slot;
  // Unnamed numbers inside the table and numbers past it alike get neither a name nor a handler.
  for (uint32_t unnamed : {19u, 37u, 511u, 512u, 100000u}) {
    EXPECT_EQ(slotName(unnamed), nullptr) << "slot " << unnamed;
    EXPECT_EQ(slotHandler(unnamed), nullptr) << "slot " << unnamed;
  }
}

}  // namespace
}  // namespace ps4
