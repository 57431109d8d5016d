// The settings reader on arbitrary file text. Beyond not crashing, whatever it reads must be a
// fixed point after one write: writing, reading and writing again gives the same bytes, and every
// number lies inside its row's range.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace {

bool WithinRanges(const ps4::Settings& record) {
  for (const ps4::SettingRow& row : ps4::SettingsTable()) {
    bool inside = std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string> || std::is_same_v<Value, bool>) {
            return true;
          } else {
            double number = static_cast<double>(value);
            return number >= row.minimum && number <= row.maximum;
          }
        },
        row.field);
    if (!inside) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Kept between inputs: fresh records and file-sized buffers on every input would make ASan's
  // fill and quarantine, not the reader and writer, the cost of each run.
  static ps4::Settings read;
  static ps4::Settings reread;
  static std::string written;
  static std::string rewritten;
  ps4::ParseSettingsText(text, read);
  if (!WithinRanges(read)) abort();
  ps4::FormatSettingsFile(read, written);
  ps4::ParseSettingsText(written, reread);
  ps4::FormatSettingsFile(reread, rewritten);
  if (rewritten != written) abort();
  return 0;
}
