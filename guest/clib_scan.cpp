// Number parsing and sscanf, answered by the host library once the guest's pointers are known
// to be safe to hand over.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "guest/clib_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr int kMaxScanTargets = 8;
constexpr int kFirstScanTargetArgument = 3;

// What one assigning conversion needs of its target pointer.
struct ScanTarget {
  void* pointer = nullptr;
  uint64_t size = 0;
};

struct ScanPlan {
  std::string format;  // cut after the last conversion that has a collected pointer
  ScanTarget targets[kMaxScanTargets];
  int count = 0;
};

// Skips a "[...]" scan set; `at` is just past the "[".
size_t SkipScanSet(std::string_view format, size_t at) {
  if (at < format.size() && format[at] == '^') ++at;
  if (at < format.size() && format[at] == ']') ++at;
  size_t close = format.find(']', at);
  return close == std::string_view::npos ? format.size() : close + 1;
}

uint64_t NumberTargetSize(std::string_view length, bool floating) {
  if (length == "hh") return 1;
  if (length == "h") return 2;
  if (length == "L") return floating ? 16 : 8;
  if (!length.empty()) return 8;
  return 4;
}

// Bytes the host may write through the target of one conversion. Wide text conversions ("l"
// with c, s or [, and their C and S spellings) store a host wchar_t per character.
uint64_t TargetSize(char type, std::string_view length, size_t width, size_t inputLength) {
  uint64_t characterSize = length == "l" || type == 'C' || type == 'S' ? sizeof(wchar_t) : 1;
  switch (type) {
    case 'c':
    case 'C':
      return (width > 0 ? width : 1) * characterSize;
    case 's':
    case 'S':
    case '[':
      return ((width > 0 ? width : inputLength) + 1) * characterSize;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return NumberTargetSize(length, true);
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'n':
      return NumberTargetSize(length, false);
    default:
      return sizeof(void*);
  }
}

// One conversion from its "%": where it ends and, when it assigns, what its target needs.
struct ScanConversion {
  size_t end = 0;
  bool assigns = false;
  bool refused = false;
  uint64_t targetSize = 0;
};

ScanConversion ParseScanConversion(std::string_view format, size_t percent, size_t inputLength) {
  ScanConversion conversion;
  size_t at = percent + 1;
  conversion.assigns = format[at] != '*';
  if (!conversion.assigns) ++at;
  size_t width = 0;
  at = ReadDecimal(format, at, &width);
  size_t lengthStart = at;
  while (at < format.size() &&
         std::string_view("hljztLqm").find(format[at]) != std::string_view::npos)
    ++at;
  std::string_view length = format.substr(lengthStart, at - lengthStart);
  // "m" would have the host store a pointer to its own heap where the guest expects text, and
  // the guest could later hand that pointer to its own free.
  conversion.refused = length.find('m') != std::string_view::npos;
  if (at >= format.size()) {
    conversion.end = at;
    return conversion;
  }
  char type = format[at];
  conversion.end = type == '[' ? SkipScanSet(format, at + 1) : at + 1;
  conversion.targetSize = TargetSize(type, length, width, inputLength);
  return conversion;
}

// Collects one pointer per assigning conversion, at most eight, and cuts the format after the
// eighth so the host never writes through a pointer that was not collected. A refused conversion
// fails like an unknown one: the format is cut before it, so scanning stops there.
ScanPlan PlanScan(const GuestCall& call, std::string_view format, size_t inputLength) {
  ScanPlan plan;
  size_t at = 0;
  while (at < format.size()) {
    size_t percent = format.find('%', at);
    if (percent == std::string_view::npos || percent + 1 >= format.size()) break;
    if (format[percent + 1] == '%') {
      at = percent + 2;
      continue;
    }
    ScanConversion conversion = ParseScanConversion(format, percent, inputLength);
    if (conversion.refused) {
      plan.format.assign(format.substr(0, percent));
      return plan;
    }
    at = conversion.end;
    if (!conversion.assigns) continue;
    plan.targets[plan.count] = {ArgPtr<void>(call, kFirstScanTargetArgument + plan.count),
                                conversion.targetSize};
    if (++plan.count == kMaxScanTargets) break;
  }
  plan.format.assign(format.substr(0, plan.count == kMaxScanTargets ? at : format.size()));
  return plan;
}

bool TargetsWritable(const ScanPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    if (!isGuestRangeReadable(plan.targets[i].pointer, plan.targets[i].size)) return false;
  }
  return true;
}

uint64_t Sscanf(const GuestCall& call) {
  const char* input = ArgPtr<const char>(call, 1);
  const char* format = ArgPtr<const char>(call, 2);
  size_t inputLength = 0;
  size_t formatLength = 0;
  if (!GuestStringLength(input, &inputLength) || !GuestStringLength(format, &formatLength)) {
    return 0;
  }
  ScanPlan plan = PlanScan(call, std::string_view(format, formatLength), inputLength);
  if (!TargetsWritable(plan)) return 0;
  auto target = [&plan](int i) { return plan.targets[i].pointer; };
  return static_cast<uint32_t>(sscanf(input, plan.format.c_str(), target(0), target(1), target(2),
                                      target(3), target(4), target(5), target(6), target(7)));
}

// The end position in the guest's own string, stored when the guest asked for it.
void StoreEnd(uint64_t endPointer, const char* guestText, const char* parsed, const char* end) {
  if (endPointer != 0)
    StoreGuestValue(reinterpret_cast<uint64_t*>(endPointer),
                    reinterpret_cast<uint64_t>(guestText + (end - parsed)));
}

uint64_t Strtol(const GuestCall& call) {
  const char* text = ArgPtr<const char>(call, 1);
  const char* parsed = GuestTextOrEmpty(text);
  char* end = const_cast<char*>(parsed);
  long long value = strtoll(parsed, &end, ArgS32(call, 3));
  StoreEnd(ArgU64(call, 2), text, parsed, end);
  return static_cast<uint64_t>(value);
}

uint64_t Stod(const GuestCall& call) {
  const char* text = ArgPtr<const char>(call, 1);
  size_t length = 0;
  if (!GuestStringLength(text, &length)) return 0;
  char* end = const_cast<char*>(text);
  double value = strtod(text, &end);
  StoreEnd(ArgU64(call, 2), text, text, end);
  int32_t power = ArgS32(call, 3);
  if (power != 0) value *= std::pow(10.0, power);
  return ReturnF64(value);
}

constexpr SlotBinding kScanBindings[] = {{7, Sscanf}, {8, Strtol}, {149, Stod}};

}  // namespace

std::span<const SlotBinding> ClibScanSlotBindings() {
  return kScanBindings;
}

}  // namespace ps4
