// The settings file text: a fixed-layout writer and a tolerant key scanner.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

#include "config/settings.h"

namespace ps4 {
namespace {

// Character classes of the reader, tested with one table look-up per character rather than a
// search of the class's members: the reader runs on every fuzzing input, where each search is an
// intercepted call.
using CharacterSet = std::array<bool, 256>;

constexpr CharacterSet MakeCharacterSet(std::string_view members) {
  CharacterSet set{};
  for (char c : members) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr CharacterSet kWhiteSpace = MakeCharacterSet(" \t\n\r\f\v");
// What ends a value written without quotes.
constexpr CharacterSet kBareValueEnds = MakeCharacterSet(",}] \t\n\r\f\v");

// The first position from `position` whose character's membership in `set` is `member`, or the
// text's size.
size_t FindMembership(std::string_view text, size_t position, const CharacterSet& set,
                      bool member) {
  const char* data = text.data();
  const bool* isMember = set.data();
  size_t size = text.size();
  while (position < size && isMember[static_cast<unsigned char>(data[position])] != member) {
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

bool NeedsEscape(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Runs of plain characters go in whole: the writer runs on every fuzzing input.
void AppendEscaped(std::string& out, std::string_view text) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!NeedsEscape(text[i])) continue;
    out.append(text.substr(plain, i - plain));
    AppendEscapedCharacter(out, text[i]);
    plain = i + 1;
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
  out.append(buffer, result.ptr);
}

size_t SkipWhiteSpace(std::string_view text, size_t position) {
  return FindMembership(text, position, kWhiteSpace, false);
}

// Where the string opened at `open` ends: just past its closing quote, or, when it is not
// closed, at the raw line feed (or the end of the text) that ends it. The writer never puts a
// line feed inside a string, so one line with a missing quote costs only its own key.
struct StringSpan {
  size_t end;
  bool closed;
};

// The first `c` in [from, to), or `to`.
const char* FindIn(const char* from, const char* to, char c) {
  const void* found = std::memchr(from, c, to - from);
  return found ? static_cast<const char*>(found) : to;
}

// Searched a span at a time rather than a character at a time, on the bare bytes: the reader runs
// on every fuzzing input, where each instrumented comparison and library call costs a call.
StringSpan StringEnd(std::string_view text, size_t open) {
  const char* start = text.data();
  const char* end = start + text.size();
  for (const char* from = start + open + 1;;) {
    const char* quote = FindIn(from, end, '"');
    const char* lineFeed = FindIn(from, quote, '\n');
    const char* backslash = FindIn(from, lineFeed, '\\');
    bool lineFeedFound = lineFeed != quote;
    if (backslash == lineFeed) {
      if (lineFeedFound) return {static_cast<size_t>(lineFeed - start), false};
      if (quote == end) return {text.size(), false};
      return {static_cast<size_t>(quote + 1 - start), true};
    }
    // A backslash hides the character after it, unless that is the line feed.
    if (lineFeedFound && backslash + 1 == lineFeed) {
      return {static_cast<size_t>(lineFeed - start), false};
    }
    from = backslash + 1 < end ? backslash + 2 : end;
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
  size_t end = FindMembership(text, start, kBareValueEnds, true);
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
  Settings record = DefaultSettings();
  ValueStarts starts = FirstValueStarts(text);
  const size_t* start = starts.data();
  for (const SettingRow& row : SettingsTable()) {
    size_t valueStart = *start++;
    if (valueStart == std::string_view::npos) continue;
    std::optional<RawValue> value = FindValue(text, valueStart);
    if (value) ReadRow(record, row, *value);
  }
  return record;
}

}  // namespace ps4
