/*
 * Formats guest printf-style text on the host, one conversion at a time. Each conversion is
 * rewritten as a host format string with capped width and precision, and it is fed the next
 * argument from a System V va_list over guest memory. FormatGuestText is the core loop. Literal
 * runs and formatted pieces pass through a FormatSink that stops storing at the caller's limit,
 * while arguments keep being fetched so the cursor advances as the guest's ABI expects. Console
 * variants print the result, and buffer variants copy it into guest memory only after the whole
 * range checks out. Direct calls build the cursor over the call's registers and stack, while the
 * v-variants advance the guest's own va_list in place.
 */
#include "guest/clib_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "guest/clib_internal.h"
#include "guest/console.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

// Host text produced for one conversion. kLargestField is one less, so a field at its cap still
// leaves room for the terminator.
constexpr size_t kScratchCapacity = 1024;
// printf and fprintf keep at most 4095 characters of console output per call.
constexpr size_t kPrintfCapacity = 4096;
// The cap for sprintf and vsprintf, which are given no destination size.
constexpr size_t kSprintfCapacity = 65536;
// Six 8-byte integer registers fill offsets 0 to 47 of the save area, so a gpOffset of 48 means
// the rest come from the stack.
constexpr uint32_t kLastIntegerOffset = 47;
// Vector registers follow from offset 48 in 16-byte slots: eight of them end at 176, so 175 is the
// last offset still inside.
constexpr uint32_t kLastVectorOffset = 175;

// kDefault reads only the low 32 bits of an integer argument; k64 covers l, ll, j, t and z.
enum class IntegerWidth { kDefault, k8, k16, k64 };

// A conversion's text is cut to the scratch, so a wider field or a longer precision changes only
// what is cut away, while the host would spend a padding step on every character of it: a
// "%999999999d" would stall the title for a second.
constexpr size_t kLargestField = kScratchCapacity - 1;

// One conversion as the guest wrote it: `spec` is everything between "%" and the length
// modifier for the host: the flags verbatim, width and precision capped at kLargestField.
struct Conversion {
  std::string spec;
  IntegerWidth width = IntegerWidth::kDefault;
  bool hasPrecision = false;
  // Already capped at kLargestField; FormatString uses it as its read limit.
  size_t precision = 0;
  char type = 0;
  size_t end = 0;  // index just past the conversion character
};

// Consumes one length modifier at `at` and returns the index past it, leaving `width` untouched
// for 'L' or no modifier. Example: in "%lld", `at` is the first 'l', a second 'l' follows, and it
// returns at + 2 with k64.
size_t ParseLength(std::string_view format, size_t at, IntegerWidth* width) {
  if (at >= format.size()) return at;
  switch (format[at]) {
    case 'l':
      *width = IntegerWidth::k64;
      return at + (at + 1 < format.size() && format[at + 1] == 'l' ? 2 : 1);
    case 'h':
      if (at + 1 < format.size() && format[at + 1] == 'h') {
        *width = IntegerWidth::k8;
        return at + 2;
      }
      *width = IntegerWidth::k16;
      return at + 1;
    case 'j':
    case 't':
    case 'z':
      *width = IntegerWidth::k64;
      return at + 1;
    // 'L' changes nothing here: floating arguments are always fetched as 64-bit doubles.
    case 'L':
      return at + 1;
    default:
      return at;
  }
}

// False when the format ends before the conversion character.
bool ParseConversion(std::string_view format, size_t percent, Conversion* conversion) {
  size_t at = percent + 1;
  while (at < format.size() &&
         std::string_view("-+ #0'").find(format[at]) != std::string_view::npos)
    ++at;
  conversion->spec = format.substr(percent + 1, at - percent - 1);
  size_t fieldWidth = 0;
  size_t digits = at;
  // With no digits `at` stays put, and a '*' is then taken as the conversion character, so "%*d"
  // prints "%*" as written followed by "d".
  at = ReadDecimal(format, at, &fieldWidth);
  // For example, "%2000d" is rewritten as "%1023d".
  if (at != digits) conversion->spec += std::to_string(std::min(fieldWidth, kLargestField));
  if (at < format.size() && format[at] == '.') {
    conversion->hasPrecision = true;
    // A bare '.' yields precision 0, which the spec then spells ".0".
    at = ReadDecimal(format, at + 1, &conversion->precision);
    conversion->precision = std::min(conversion->precision, kLargestField);
    conversion->spec += '.';
    conversion->spec += std::to_string(conversion->precision);
  }
  at = ParseLength(format, at, &conversion->width);
  // A trailing "%-5" with nothing after it ends here with false.
  if (at >= format.size()) return false;
  conversion->type = format[at];
  conversion->end = at + 1;
  return true;
}

// k64 always becomes "ll", so "%zu" reaches the host as "%llu".
const char* LengthText(IntegerWidth width) {
  switch (width) {
    case IntegerWidth::k8:
      return "hh";
    case IntegerWidth::k16:
      return "h";
    case IntegerWidth::k64:
      return "ll";
    default:
      return "";
  }
}

// For example, spec "-08.3" with length "ll" and type 'x' gives "%-08.3llx".
std::string HostFormat(const Conversion& conversion, const char* length, char type) {
  std::string format = "%";
  format.append(conversion.spec);
  format.append(length);
  format.push_back(type);
  return format;
}

// Host snprintf into the fixed scratch; the result is cut to what the scratch holds.
template <typename... Args>
std::string_view HostFormatOne(char (&scratch)[kScratchCapacity], const std::string& format,
                               Args... args) {
  // snprintf reports the untruncated length, so it is clamped to the 1023 characters the scratch
  // holds; a negative result yields an empty piece.
  int written = snprintf(scratch, sizeof scratch, format.c_str(), args...);
  if (written < 0) return {};
  return std::string_view(scratch, std::min<size_t>(written, sizeof scratch - 1));
}

std::string_view FormatInteger(char (&scratch)[kScratchCapacity], const Conversion& conversion,
                               GuestVaList& args) {
  // The argument is always consumed as a whole 64-bit word, whatever the width.
  uint64_t value = NextIntegerArgument(args);
  bool isSigned = conversion.type == 'd' || conversion.type == 'i';
  char type = isSigned ? 'd' : conversion.type;
  std::string format = HostFormat(conversion, LengthText(conversion.width), type);
  if (conversion.width == IntegerWidth::k64) {
    return isSigned ? HostFormatOne(scratch, format, static_cast<long long>(value))
                    : HostFormatOne(scratch, format, static_cast<unsigned long long>(value));
  }
  // Without a 64-bit modifier only the low 32 bits count; the host narrows h and hh itself.
  uint32_t low = static_cast<uint32_t>(value);
  // For example, a word of all one bits prints as -1 under "%d" and as 255 under "%hhu".
  return isSigned ? HostFormatOne(scratch, format, static_cast<int>(low))
                  : HostFormatOne(scratch, format, static_cast<unsigned>(low));
}

std::string_view FormatString(char (&scratch)[kScratchCapacity], const Conversion& conversion,
                              GuestVaList& args) {
  // The pointer is a raw word from the argument stream and may be null or outside guest memory.
  const char* text = reinterpret_cast<const char*>(NextIntegerArgument(args));
  // With a precision only that many bytes are the guest's to read: the buffer need not be
  // terminated, and memory after it may be unreadable. The host's %.Ns reads no further either.
  size_t limit = conversion.hasPrecision ? conversion.precision : SIZE_MAX;
  size_t length = 0;
  // When GuestTextPrefixLength rejects the pointer, "(null)" is printed in its place.
  if (!GuestTextPrefixLength(text, limit, &length)) text = "(null)";
  return HostFormatOne(scratch, HostFormat(conversion, "", 's'), text);
}

// Nothing when the conversion character takes no argument: the guest's text then stands as written.
std::optional<std::string_view> FormatArgument(char (&scratch)[kScratchCapacity],
                                               const Conversion& conversion, GuestVaList& args) {
  switch (conversion.type) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return FormatInteger(scratch, conversion, args);
    case 'c':
      // The character goes to the host as an int, and any length modifier is dropped.
      return HostFormatOne(scratch, HostFormat(conversion, "", 'c'),
                           static_cast<int>(NextIntegerArgument(args)));
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      // Every floating conversion takes a double, so 'L' is not told apart.
      return HostFormatOne(scratch, HostFormat(conversion, "", conversion.type),
                           NextDoubleArgument(args));
    case 's':
      return FormatString(scratch, conversion, args);
    case 'p':
      // %p drops the guest's flags, width and precision and uses the host's own pointer style.
      return HostFormatOne(scratch, std::string("%p"),
                           reinterpret_cast<void*>(NextIntegerArgument(args)));
    case 'n':  // consumes its pointer and writes nothing
      NextIntegerArgument(args);
      return std::string_view();
    default:
      // Unknown characters consume no argument.
      return std::nullopt;
  }
}

// Stores only until the text reaches limit_, and silently drops parts after that. Formatting still
// runs to the end, so a guest-owned va_list is advanced past every conversion.
class FormatSink {
 public:
  FormatSink(std::string& text, size_t limit) : text_(text), limit_(limit) {}
  void Append(std::string_view part) {
    // The subtraction is 0 once full, so it cannot underflow. For example, with limit 5 and size
    // 3, a part "abcd" adds only "ab".
    text_.append(part.substr(0, limit_ - std::min(limit_, text_.size())));
  }

 private:
  std::string& text_;
  size_t limit_;
};

// An unreadable argument slot reads as 0 rather than failing the call.
uint64_t ReadWordOrZero(uint64_t address) {
  uint64_t value = 0;
  ReadGuestU64(address, &value);
  return value;
}

}  // namespace

// gpOffset starts past the fixed integer arguments: printf, with one, starts at 8. fpOffset 48 is
// the first vector register, the overflow area is the call's stack arguments, and the save area is
// its register frame.
GuestVaList VaListOverCall(const GuestCall& call, uint32_t fixedIntegerArguments) {
  return GuestVaList{8 * fixedIntegerArguments, 48, reinterpret_cast<uint64_t>(call.stackArgs),
                     reinterpret_cast<uint64_t>(call.frame)};
}

uint64_t NextIntegerArgument(GuestVaList& args) {
  if (args.gpOffset <= kLastIntegerOffset) {
    uint64_t address = args.registerSaveArea + args.gpOffset;
    args.gpOffset += 8;
    return ReadWordOrZero(address);
  }
  uint64_t address = args.overflowArea;
  args.overflowArea += 8;
  return ReadWordOrZero(address);
}

double NextDoubleArgument(GuestVaList& args) {
  uint64_t bits = 0;
  // Doubles take 16-byte vector slots in the save area but only 8 bytes on the stack.
  if (args.fpOffset <= kLastVectorOffset) {
    bits = ReadWordOrZero(args.registerSaveArea + args.fpOffset);
    args.fpOffset += 16;
  } else {
    bits = ReadWordOrZero(args.overflowArea);
    args.overflowArea += 8;
  }
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

size_t FormatGuestText(std::string& text, size_t limit, const char* format, GuestVaList& args) {
  // A null or unreadable format prints as empty text.
  std::string_view walk(GuestTextOrEmpty(format));
  FormatSink sink(text, limit);
  char scratch[kScratchCapacity];
  size_t at = 0;
  while (at < walk.size()) {
    size_t percent = walk.find('%', at);
    // When percent is npos, the substr takes the rest of the format.
    sink.Append(walk.substr(at, percent - at));
    if (percent == std::string_view::npos) break;
    if (percent + 1 < walk.size() && walk[percent + 1] == '%') {
      sink.Append("%");
      at = percent + 2;
      continue;
    }
    Conversion conversion;
    if (!ParseConversion(walk, percent, &conversion)) {
      sink.Append("%");
      break;
    }
    std::optional<std::string_view> formatted = FormatArgument(scratch, conversion, args);
    // An unrecognised conversion is copied unchanged, from its '%' through its conversion
    // character.
    sink.Append(formatted ? *formatted : walk.substr(percent, conversion.end - percent));
    at = conversion.end;
  }
  return std::min(text.size(), limit);
}

// A capacity of 0 writes nothing, not even a terminator; otherwise at most capacity - 1 characters
// plus the '\0' are written.
size_t formatGuest(char* destination, size_t capacity, const char* format, GuestVaList& args) {
  if (capacity == 0) return 0;
  std::string text;
  size_t count = FormatGuestText(text, capacity - 1, format, args);
  memcpy(destination, text.data(), count);
  destination[count] = '\0';
  return count;
}

namespace {

// Guest destinations are written only after the whole text and its terminator are known to fit
// in readable memory.
uint64_t FormatIntoGuest(char* destination, size_t capacity, const char* format,
                         GuestVaList& args) {
  if (capacity == 0) return 0;
  std::string text;
  size_t count = FormatGuestText(text, capacity - 1, format, args);
  // If the range fails the check, nothing is written and 0 is returned.
  if (!isGuestRangeReadable(destination, count + 1)) return 0;
  memcpy(destination, text.data(), count);
  destination[count] = '\0';
  return count;
}

void PrintToConsole(const char* format, GuestVaList args) {
  std::string text;
  size_t count = FormatGuestText(text, kPrintfCapacity - 1, format, args);
  guestConsoleWrite(text.data(), count);
}

// A guest-owned va_list is used and advanced in place, as the host's own v-functions do.
GuestVaList* GuestVaListAt(uint64_t address) {
  auto* args = reinterpret_cast<GuestVaList*>(address);
  // Null when the 24-byte record is unreadable; the v-functions then return 0 without formatting.
  return isGuestRangeReadable(args, sizeof *args) ? args : nullptr;
}

uint64_t Printf(const GuestCall& call) {
  PrintToConsole(ArgPtr<const char>(call, 1), VaListOverCall(call, 1));
  return 0;
}

uint64_t Fprintf(const GuestCall& call) {
  // The stream in argument 1 is not used: output always goes to the console.
  PrintToConsole(ArgPtr<const char>(call, 2), VaListOverCall(call, 2));
  return 0;
}

uint64_t Puts(const GuestCall& call) {
  size_t length = 0;
  const char* text = ArgPtr<const char>(call, 1);
  // An unreadable string prints nothing, not even the newline.
  if (!GuestStringLength(text, &length)) return 0;
  guestConsoleWrite(text, length);
  guestConsoleWrite("\n", 1);
  return 0;
}

uint64_t Sprintf(const GuestCall& call) {
  GuestVaList args = VaListOverCall(call, 2);
  return FormatIntoGuest(ArgPtr<char>(call, 1), kSprintfCapacity, ArgPtr<const char>(call, 2),
                         args);
}

uint64_t Snprintf(const GuestCall& call) {
  GuestVaList args = VaListOverCall(call, 3);
  return FormatIntoGuest(ArgPtr<char>(call, 1), ArgU64(call, 2), ArgPtr<const char>(call, 3), args);
}

uint64_t Vsprintf(const GuestCall& call) {
  // The guest's va_list pointer is argument 3, after the destination and the format.
  GuestVaList* args = GuestVaListAt(ArgU64(call, 3));
  if (args == nullptr) return 0;
  return FormatIntoGuest(ArgPtr<char>(call, 1), kSprintfCapacity, ArgPtr<const char>(call, 2),
                         *args);
}

uint64_t Vsnprintf(const GuestCall& call) {
  GuestVaList* args = GuestVaListAt(ArgU64(call, 4));
  if (args == nullptr) return 0;
  return FormatIntoGuest(ArgPtr<char>(call, 1), ArgU64(call, 2), ArgPtr<const char>(call, 3),
                         *args);
}

constexpr SlotBinding kFormatBindings[] = {
    {24, Printf},   {413, Fprintf}, {115, Puts},      {17, Sprintf},
    {26, Snprintf}, {55, Vsprintf}, {357, Vsnprintf},
};

}  // namespace

std::span<const SlotBinding> ClibFormatSlotBindings() {
  return kFormatBindings;
}

}  // namespace ps4
