// The lobby's response readers on arbitrary text. Beyond not crashing: strings come out without
// control characters, every listed room has an id, and any text escaped for a request body
// reads back as itself less its control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/lobby_json.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

void CheckFields(std::string_view text) {
  ps4::net::JsonDocument document = ps4::net::ParseJsonDocument(text);
  for (const ps4::net::JsonNode& node : document.nodes) {
    Require(node.parent < 0 || static_cast<size_t>(node.parent) < document.nodes.size());
    if (!node.member) continue;
    std::string value;
    if (ps4::net::JsonReadString(document, node.key, value)) Require(!HasControl(value));
    bool flag = false;
    int64_t number = 0;
    uint64_t unsignedNumber = 0;
    ps4::net::JsonReadBool(document, node.key, flag);
    ps4::net::JsonReadInt64(document, node.key, number);
    ps4::net::JsonReadUint64(document, node.key, unsignedNumber);
  }
  for (const ps4::net::LobbyRoom& room : ps4::net::ReadLobbyRooms(text)) {
    Require(!room.roomId.empty());
    Require(!HasControl(room.roomId) && !HasControl(room.roomName) && !HasControl(room.region) &&
            !HasControl(room.status));
  }
}

// Text that is no valid UTF-8 makes no document at all, so only a successful read is checked.
void CheckEscapeReadsBack(std::string_view text) {
  std::string body = "{\"name\":\"" + ps4::net::JsonEscape(text) + "\"}";
  std::string value;
  if (!ps4::net::JsonReadString(body, "name", value)) return;
  std::string expected;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) expected.push_back(c);
  }
  Require(value == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFields(text);
  CheckEscapeReadsBack(text);
  return 0;
}
