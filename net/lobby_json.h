// The lobby's JSON: the string escape of the request bodies, and the field readers of its
// responses. Fields are found by member name only, at any depth, in document order, the first
// member of a name deciding: a player or room named after a field cannot stand in for it, as
// it could when keys were searched for anywhere in the text. A body that is not JSON has no
// fields at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps4::net {

// Quotes and backslashes escaped, bytes below 0x20 dropped, everything else (UTF-8 included)
// copied; without the surrounding quotes.
std::string JsonEscape(std::string_view text);

// Every value of a document in document order, containers before what they hold.
struct JsonNode {
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kObject, kArray };
  Kind kind = Kind::kNull;
  bool member = false;  // a member of an object (else an array element or the whole document)
  int32_t parent = -1;  // index of the containing object or array; -1 for the whole document
  std::string key;      // the member name
  std::string text;     // a decoded string, or a number as written
  bool boolean = false;
};

struct JsonDocument {
  std::vector<JsonNode> nodes;  // empty when the text is not JSON
};

JsonDocument ParseJsonDocument(std::string_view text);

// The first member named key decides. Booleans are the literals true and false; integers are
// numbers without fraction or exponent, also when quoted, and must fit the type; strings come
// decoded, with control characters removed. When the field is not found or does not read as
// the type, value keeps what it held and the result is false.
bool JsonReadBool(const JsonDocument& document, std::string_view key, bool& value);
bool JsonReadInt64(const JsonDocument& document, std::string_view key, int64_t& value);
bool JsonReadUint64(const JsonDocument& document, std::string_view key, uint64_t& value);
bool JsonReadString(const JsonDocument& document, std::string_view key, std::string& value);

// The same over a response text, parsed for the one read.
bool JsonReadBool(std::string_view text, std::string_view key, bool& value);
bool JsonReadInt64(std::string_view text, std::string_view key, int64_t& value);
bool JsonReadUint64(std::string_view text, std::string_view key, uint64_t& value);
bool JsonReadString(std::string_view text, std::string_view key, std::string& value);

// One entry of the room list.
struct LobbyRoom {
  std::string roomId;
  std::string roomName;
  std::string region;
  std::string status;
  int64_t playerCount = 1;
  int64_t maxPlayers = 2;
  int64_t stageIndex = 0;
  std::optional<int64_t> pingMs;
};

// The objects of the first `rooms` array, in order; elements that are no object or have no
// non-empty `roomId` are skipped. Members are read as by the readers above.
std::vector<LobbyRoom> ReadLobbyRooms(std::string_view text);

}  // namespace ps4::net
