// The settings file text: a fixed-layout writer and a tolerant key scanner.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "config/settings.h"

namespace ps4 {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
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
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
}

// Six significant digits without trailing zeros: 1 for 1.0, 0.85 for 0.85.
std::string FloatText(float value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

size_t SkipWhiteSpace(std::string_view text, size_t position) {
  size_t next = text.find_first_not_of(kWhiteSpace, position);
  return next == std::string_view::npos ? text.size() : next;
}

// Where the string opened at `open` ends: just past its closing quote, or, when it is not
// closed, at the raw line feed (or the end of the text) that ends it. The writer never puts a
// line feed inside a string, so one line with a missing quote costs only its own key.
struct StringSpan {
  size_t end;
  bool closed;
};

StringSpan StringEnd(std::string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\n') return {i, false};
    if (text[i] == '"') return {i + 1, true};
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
  }
  return {text.size(), false};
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

// The body of a string between its quotes with the escapes resolved.
std::string Unescape(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    char escaped = body[++i];
    std::optional<uint32_t> code;
    if (escaped == 'u') code = HexCode(body.substr(i + 1));
    if (code) {
      AppendUtf8(out, *code);
      i += 4;
      continue;
    }
    switch (escaped) {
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
        out += escaped;
        break;  // \" \/ \\ and any other character stand for themselves
    }
  }
  return out;
}

std::optional<std::string> ReadValue(std::string_view text, size_t start) {
  if (start >= text.size()) return std::nullopt;
  if (text[start] == '"') {
    StringSpan string = StringEnd(text, start);
    if (!string.closed) return std::nullopt;
    return Unescape(text.substr(start + 1, string.end - start - 2));
  }
  size_t end = text.find_first_of(",}] \t\n\r\f\v", start);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(start, end - start));
}

// The table row of every key.
const std::unordered_map<std::string_view, size_t>& RowsByKey() {
  static const std::unordered_map<std::string_view, size_t> rows = [] {
    std::unordered_map<std::string_view, size_t> byKey;
    std::span<const SettingRow> table = SettingsTable();
    for (size_t i = 0; i < table.size(); ++i) byKey.emplace(table[i].key, i);
    return byKey;
  }();
  return rows;
}

// Where the first value of every table row's key starts (npos where it never appears), in one
// pass over the text. A quoted name counts as a key only outside every string value and when a
// colon follows it, so a value that spells another key's name can never stand in for it. An
// unterminated string ends at its line feed. One vector per text: the reader runs on every
// fuzzing input, where allocations dominate.
std::vector<size_t> FirstValueStarts(std::string_view text) {
  std::vector<size_t> starts(SettingsTable().size(), std::string_view::npos);
  const std::unordered_map<std::string_view, size_t>& rows = RowsByKey();
  size_t position = text.find('"');
  while (position != std::string_view::npos) {
    StringSpan name = StringEnd(text, position);
    size_t colon = SkipWhiteSpace(text, name.end);
    if (!name.closed || colon == text.size() || text[colon] != ':') {
      position = text.find('"', name.end);
      continue;
    }
    size_t valueStart = SkipWhiteSpace(text, colon + 1);
    auto row = rows.find(text.substr(position + 1, name.end - position - 2));
    if (row != rows.end() && starts[row->second] == std::string_view::npos) {
      starts[row->second] = valueStart;
    }
    size_t resume = valueStart;
    if (resume < text.size() && text[resume] == '"') resume = StringEnd(text, resume).end;
    position = text.find('"', resume);
  }
  return starts;
}

// The leading-part conversions of the C library; nullopt when nothing converts.
std::optional<double> ConvertNumber(SettingType type, const std::string& value) {
  const char* start = value.c_str();
  char* end = nullptr;
  double number = 0;
  switch (type) {
    case SettingType::kBool:
      if (value == "true" || value == "1") return 1.0;
      if (value == "false" || value == "0") return 0.0;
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
    case SettingType::kText:
      return std::nullopt;
  }
  if (end == start) return std::nullopt;
  return number;
}

void ReadRow(Settings& record, const SettingRow& row, std::string value) {
  if (row.type == SettingType::kText) {
    record.*std::get<std::string Settings::*>(row.field) = std::move(value);
    return;
  }
  std::optional<double> number = ConvertNumber(row.type, value);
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
        } else if constexpr (std::is_same_v<Value, float>) {
          out += FloatText(value);
        } else {
          out += std::to_string(value);
        }
      },
      row.field);
}

}  // namespace

std::string SettingValueText(const Settings& record, const SettingRow& row) {
  std::string text;
  AppendValueText(text, record, row);
  return text;
}

std::string FormatSettingsFile(const Settings& record) {
  std::span<const SettingRow> table = SettingsTable();
  std::string text;
  text.reserve(48 * table.size());  // one allocation for a file of ordinary values
  text += "{\n";
  for (size_t i = 0; i < table.size(); ++i) {
    text += "  \"";
    text += table[i].key;
    text += "\": ";
    AppendValueText(text, record, table[i]);
    text += i + 1 < table.size() ? ",\n" : "\n";
  }
  text += "}\n";
  return text;
}

Settings ParseSettingsText(std::string_view text) {
  Settings record = DefaultSettings();
  std::vector<size_t> starts = FirstValueStarts(text);
  std::span<const SettingRow> table = SettingsTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (starts[i] == std::string_view::npos) continue;
    std::optional<std::string> value = ReadValue(text, starts[i]);
    if (value) ReadRow(record, table[i], std::move(*value));
  }
  return record;
}

}  // namespace ps4
