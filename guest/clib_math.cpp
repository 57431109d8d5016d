// The title's float and double helpers; results travel back as bit patterns.
#include <cmath>

#include "guest/clib_internal.h"

namespace ps4 {
namespace {

// The low two bits of the first integer argument pick a quarter-turn phase shift: 0 gives sin x, 1
// cos x, 2 −sin x and 3 −cos x; higher bits are ignored.
uint64_t FSin(const GuestCall& call) {
  float x = ArgF32(call, 1);
  switch (ArgU32(call, 1) & 3) {
    case 0:
      return ReturnF32(std::sin(x));
    case 1:
      return ReturnF32(std::cos(x));
    case 2:
      return ReturnF32(-std::sin(x));
    default:
      return ReturnF32(-std::cos(x));
  }
}

uint64_t FLog(const GuestCall& call) {
  float x = ArgF32(call, 1);
  // Zero, -0.0 and negative inputs answer 0 instead of the host's −inf or NaN; a NaN input fails
  // this test and reaches the host.
  if (x <= 0.0f) return ReturnF32(0.0f);
  // The first integer argument picks the base: -1 for base 2, 1 for base 10, any other value for
  // e.
  switch (ArgS32(call, 1)) {
    case -1:
      return ReturnF32(std::log2(x));
    case 1:
      return ReturnF32(std::log10(x));
    default:
      return ReturnF32(std::log(x));
  }
}

uint64_t Atan2f(const GuestCall& call) {
  return ReturnF32(std::atan2(ArgF32(call, 1), ArgF32(call, 2)));
}

// A zero divisor answers 0 instead of the host's NaN; a NaN divisor still reaches the host.
uint64_t Fmodf(const GuestCall& call) {
  float divisor = ArgF32(call, 2);
  // The zero test covers -0.0 too, since it compares equal to 0.0f.
  return ReturnF32(divisor == 0.0f ? 0.0f : std::fmod(ArgF32(call, 1), divisor));
}

uint64_t Fmod(const GuestCall& call) {
  double divisor = ArgF64(call, 2);
  // The same zero-divisor rule as Fmodf, for doubles.
  return ReturnF64(divisor == 0.0 ? 0.0 : std::fmod(ArgF64(call, 1), divisor));
}

uint64_t Exp2f(const GuestCall& call) {
  return ReturnF32(std::exp2(ArgF32(call, 1)));
}
uint64_t Ldexp(const GuestCall& call) {
  // The exponent is read from the first integer argument, apart from the double in the first
  // vector argument.
  return ReturnF64(std::ldexp(ArgF64(call, 1), ArgS32(call, 1)));
}
uint64_t Fmax(const GuestCall& call) {
  return ReturnF64(std::fmax(ArgF64(call, 1), ArgF64(call, 2)));
}
uint64_t Pow(const GuestCall& call) {
  return ReturnF64(std::pow(ArgF64(call, 1), ArgF64(call, 2)));
}
uint64_t Fmin(const GuestCall& call) {
  return ReturnF64(std::fmin(ArgF64(call, 1), ArgF64(call, 2)));
}

constexpr SlotBinding kMathBindings[] = {
    {110, FSin},  {139, FLog},  {150, Atan2f}, {154, Fmodf}, {156, Fmod},
    {388, Exp2f}, {415, Ldexp}, {416, Fmax},   {417, Pow},   {418, Fmin},
};

}  // namespace

std::span<const SlotBinding> ClibMathSlotBindings() {
  return kMathBindings;
}

}  // namespace ps4
