// The settings file text: a fixed-layout writer and a tolerant key scanner.

#include <emmintrin.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

#include "config/settings.h"

namespace ps4 {
namespace {

// Character classes of the reader and writer, tested sixteen characters at a time with vector
// compares, and the last few of a text with a table look-up each. Both run on every fuzzing
// input, where every comparison of a character loop is an instrumented call; a block costs two.
template <size_t Count>
struct CharacterSet {
  std::array<char, Count> members;
  std::array<bool, 256> table;
};

constexpr size_t CountWhere(bool (*isMember)(unsigned char)) {
  size_t count = 0;
  for (int c = 0; c < 256; ++c) count += isMember(static_cast<unsigned char>(c));
  return count;
}

template <bool (*IsMember)(unsigned char)>
constexpr auto CharactersWhere() {
  CharacterSet<CountWhere(IsMember)> set{};
  size_t next = 0;
  for (int c = 0; c < 256; ++c) {
    if (!IsMember(static_cast<unsigned char>(c))) continue;
    set.members[next++] = static_cast<char>(c);
    set.table[c] = true;
  }
  return set;
}

constexpr bool IsWhiteSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// What ends a value written without quotes.
constexpr bool EndsBareValue(unsigned char c) {
  return IsWhiteSpace(c) || c == ',' || c == '}' || c == ']';
}

// What a string's end is looked for at: its closing quote, an escape, or the line feed that ends
// a string left open.
constexpr bool StopsString(unsigned char c) {
  return c == '"' || c == '\\' || c == '\n';
}

constexpr bool NeedsEscape(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20;
}

constexpr auto kWhiteSpace = CharactersWhere<IsWhiteSpace>();
constexpr auto kBareValueEnds = CharactersWhere<EndsBareValue>();
constexpr auto kStringStops = CharactersWhere<StopsString>();
constexpr auto kEscaped = CharactersWhere<NeedsEscape>();

constexpr size_t kBlockBytes = sizeof(__m128i);

// Bit i is set when the block's character i belongs to `Set`. The set is a template argument so
// that its members are constants of the compares rather than loads.
template <const auto& Set, size_t... Index>
uint32_t MemberBits(const char* block, std::index_sequence<Index...>) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  __m128i found = (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Set.members[Index])) | ...);
  return static_cast<uint32_t>(_mm_movemask_epi8(found));
}

// The first position from `position` whose character's membership in `Set` is `member`, or the
// text's size.
template <const auto& Set>
size_t FindMembership(std::string_view text, size_t position, bool member) {
  const char* data = text.data();
  size_t size = text.size();
  const uint32_t flip = member ? 0 : (1u << kBlockBytes) - 1;
  for (; position + kBlockBytes <= size; position += kBlockBytes) {
    uint32_t wanted =
        MemberBits<Set>(data + position, std::make_index_sequence<Set.members.size()>()) ^ flip;
    if (wanted != 0) return position + std::countr_zero(wanted);
  }
  while (position < size && Set.table[static_cast<unsigned char>(data[position])] != member) {
    ++position;
  }
  return position;
}

void AppendEscapedCharacter(std::string& out, char c) {
  switch (c) {
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    default: {
      // Only control characters get here: \u00XX.
      constexpr std::string_view kHexDigits = "0123456789abcdef";
      auto code = static_cast<unsigned char>(c);
      char escape[] = {'\\', 'u', '0', '0', kHexDigits[code >> 4], kHexDigits[code & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Runs of plain characters go in whole.
void AppendEscaped(std::string& out, std::string_view text) {
  size_t plain = 0;
  for (size_t special = FindMembership<kEscaped>(text, 0, true); special < text.size();
       special = FindMembership<kEscaped>(text, plain, true)) {
    out.append(text.substr(plain, special - plain));
    AppendEscapedCharacter(out, text[special]);
    plain = special + 1;
  }
  out.append(text.substr(plain));
}

// Floats with six significant digits without trailing zeros: 1 for 1.0, 0.85 for 0.85.
template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char buffer[32];
  std::to_chars_result result;
  if constexpr (std::is_same_v<Number, float>) {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  // By length: the iterator-pair append goes through the general replace.
  out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

size_t SkipWhiteSpace(std::string_view text, size_t position) {
  return FindMembership<kWhiteSpace>(text, position, false);
}

// Where the string opened at `open` ends: just past its closing quote, or, when it is not
// closed, at the raw line feed (or the end of the text) that ends it. The writer never puts a
// line feed inside a string, so one line with a missing quote costs only its own key.
struct StringSpan {
  size_t end;
  bool closed;
};

StringSpan StringEnd(std::string_view text, size_t open) {
  for (size_t position = open + 1;;) {
    position = FindMembership<kStringStops>(text, position, true);
    if (position == text.size()) return {position, false};
    if (text[position] == '"') return {position + 1, true};
    if (text[position] == '\n') return {position, false};
    // A backslash hides the character after it, unless that is the line feed.
    if (position + 1 == text.size()) return {text.size(), false};
    if (text[position + 1] == '\n') return {position + 1, false};
    position += 2;
  }
}

std::optional<uint32_t> HexCode(std::string_view digits) {
  if (digits.size() < 4) return std::nullopt;
  uint32_t code = 0;
  auto result = std::from_chars(digits.data(), digits.data() + 4, code, 16);
  if (result.ptr != digits.data() + 4) return std::nullopt;
  return code;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One escape at the start of `escape` (just past its backslash) resolved into `out`; returns
// how many characters it took.
size_t AppendUnescaped(std::string& out, std::string_view escape) {
  std::optional<uint32_t> code;
  if (escape[0] == 'u') code = HexCode(escape.substr(1));
  if (code) {
    AppendUtf8(out, *code);
    return 5;
  }
  switch (escape[0]) {
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    default:
      out += escape[0];
      break;  // \" \/ \\ and any other character stand for themselves
  }
  return 1;
}

// The body of a string between its quotes with the escapes resolved, replacing `out`'s text (and
// reusing its storage). A backslash that ends the body stands for itself.
void Unescape(std::string_view body, std::string& out) {
  out.clear();
  size_t plain = 0;
  for (size_t backslash = body.find('\\');
       backslash != std::string_view::npos && backslash + 1 < body.size();
       backslash = body.find('\\', plain)) {
    out.append(body.substr(plain, backslash - plain));
    plain = backslash + 1 + AppendUnescaped(out, body.substr(backslash + 1));
  }
  out.append(body.substr(plain));
}

// A value as it stands in the text: a string's body between its quotes, escapes unresolved, or
// a bare word.
struct RawValue {
  std::string_view text;
  bool quoted;
};

// The value starting at `start`; nullopt for a string that is not closed.
std::optional<RawValue> FindValue(std::string_view text, size_t start) {
  if (start >= text.size()) return std::nullopt;
  if (text[start] == '"') {
    StringSpan string = StringEnd(text, start);
    if (!string.closed) return std::nullopt;
    return RawValue{text.substr(start + 1, string.end - start - 2), true};
  }
  size_t end = FindMembership<kBareValueEnds>(text, start, true);
  return RawValue{text.substr(start, end - start), false};
}

// The table index of the row named `name`, or npos. The writer's order makes `expected` (the row
// after the last key found) the likely one, and a comparison with it costs less than a look-up.
size_t RowIndex(std::string_view name, size_t expected) {
  std::span<const SettingRow> table = SettingsTable();
  if (expected < table.size() && name == table[expected].key) return expected;
  const SettingRow* row = FindSettingRow(name);
  return row ? static_cast<size_t>(row - table.data()) : std::string_view::npos;
}

// Where the first value of every table row's key starts (npos where it never appears), in one
// pass over the text. A quoted name counts as a key only outside every string value and when a
// colon follows it, so a value that spells another key's name can never stand in for it. An
// unterminated string ends at its line feed. No allocation: the reader runs on every fuzzing
// input, where allocations dominate.
using ValueStarts = std::array<size_t, kSettingRowCount>;

ValueStarts FirstValueStarts(std::string_view text) {
  ValueStarts starts;
  starts.fill(std::string_view::npos);
  size_t expected = 0;
  size_t position = text.find('"');
  while (position != std::string_view::npos) {
    StringSpan name = StringEnd(text, position);
    size_t colon = SkipWhiteSpace(text, name.end);
    if (!name.closed || colon == text.size() || text[colon] != ':') {
      position = text.find('"', name.end);
      continue;
    }
    size_t valueStart = SkipWhiteSpace(text, colon + 1);
    size_t row = RowIndex(text.substr(position + 1, name.end - position - 2), expected);
    if (row != std::string_view::npos) {
      if (starts[row] == std::string_view::npos) starts[row] = valueStart;
      expected = row + 1;
    }
    size_t resume = valueStart;
    if (resume < text.size() && text[resume] == '"') resume = StringEnd(text, resume).end;
    position = text.find('"', resume);
  }
  return starts;
}

std::optional<double> ConvertFlag(std::string_view value) {
  if (value == "true" || value == "1") return 1.0;
  if (value == "false" || value == "0") return 0.0;
  return std::nullopt;
}

// The leading-part conversions of the C library on terminated text; nullopt when nothing
// converts.
std::optional<double> ConvertNumber(SettingType type, const char* start) {
  char* end = nullptr;
  double number = 0;
  switch (type) {
    case SettingType::kBool:
    case SettingType::kText:
      return std::nullopt;
    case SettingType::kSigned:
      number = static_cast<double>(std::strtoll(start, &end, 10));
      break;
    case SettingType::kUnsigned:
      number = static_cast<double>(std::strtoull(start, &end, 10));
      break;
    case SettingType::kFloat:
      number = std::strtof(start, &end);
      if (!std::isfinite(number)) return std::nullopt;
      break;
  }
  if (end == start) return std::nullopt;
  return number;
}

// A number is read from a terminated copy of its text (it stops at an embedded NUL, as the C
// library does), which for any value of sensible length lies on the stack.
std::optional<double> ConvertValue(SettingType type, std::string_view value) {
  if (type == SettingType::kBool) return ConvertFlag(value);
  char buffer[64];
  if (value.size() < sizeof buffer) {
    value.copy(buffer, value.size());
    buffer[value.size()] = '\0';
    return ConvertNumber(type, buffer);
  }
  return ConvertNumber(type, std::string(value).c_str());
}

void ReadRow(Settings& record, const SettingRow& row, RawValue value) {
  if (row.type == SettingType::kText) {
    std::string& field = record.*std::get<std::string Settings::*>(row.field);
    if (value.quoted) {
      Unescape(value.text, field);
    } else {
      field.assign(value.text);
    }
    return;
  }
  std::string unescaped;
  if (value.quoted) Unescape(value.text, unescaped);
  std::optional<double> number =
      ConvertValue(row.type, value.quoted ? std::string_view(unescaped) : value.text);
  if (number) StoreSettingNumber(record, row, *number);
}

void AppendValueText(std::string& out, const Settings& record, const SettingRow& row) {
  std::visit(
      [&](auto member) {
        const auto& value = record.*member;
        using Value = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          out += '"';
          AppendEscaped(out, value);
          out += '"';
        } else if constexpr (std::is_same_v<Value, bool>) {
          out += value ? "true" : "false";
        } else {
          AppendNumber(out, value);
        }
      },
      row.field);
}

// Each row's text before its value: what ends the previous row (the file's opening brace for the
// first), then the key. Whole, the writer appends two pieces a row instead of five.
using RowOpenings = std::array<std::string, kSettingRowCount>;

const RowOpenings& RowOpeningTexts() {
  static const RowOpenings openings = [] {
    RowOpenings texts;
    std::span<const SettingRow> table = SettingsTable();
    for (size_t i = 0; i < table.size(); ++i) {
      texts[i] = i == 0 ? "{\n  \"" : ",\n  \"";
      texts[i] += table[i].key;
      texts[i] += "\": ";
    }
    return texts;
  }();
  return openings;
}

constexpr std::string_view kFileClosing = "\n}\n";

}  // namespace

std::string SettingValueText(const Settings& record, const SettingRow& row) {
  std::string text;
  AppendValueText(text, record, row);
  return text;
}

std::string FormatSettingsFile(const Settings& record) {
  std::string text;
  FormatSettingsFile(record, text);
  return text;
}

void FormatSettingsFile(const Settings& record, std::string& text) {
  text.clear();
  const std::string* opening = RowOpeningTexts().data();
  for (const SettingRow& row : SettingsTable()) {
    text += *opening++;
    AppendValueText(text, record, row);
  }
  text += kFileClosing;
}

Settings ParseSettingsText(std::string_view text) {
  Settings record;
  ParseSettingsText(text, record);
  return record;
}

void ParseSettingsText(std::string_view text, Settings& record) {
  record = DefaultSettings();
  ValueStarts starts = FirstValueStarts(text);
  const size_t* start = starts.data();
  for (const SettingRow& row : SettingsTable()) {
    size_t valueStart = *start++;
    if (valueStart == std::string_view::npos) continue;
    std::optional<RawValue> value = FindValue(text, valueStart);
    if (value) ReadRow(record, row, *value);
  }
}

}  // namespace ps4
