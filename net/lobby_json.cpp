/*
 * Parses lobby server JSON into a flat list of nodes in document order and reads typed values from
 * it. NodeCollector receives nlohmann's SAX events and appends one node per value, recording its
 * parent index and, for object members, its key; a failed parse leaves the list empty. The
 * JsonRead functions convert the first member with a given key at any depth. ReadLobbyRooms builds
 * rooms in one pass from the objects directly inside the first "rooms" array.
 */
#include "net/lobby_json.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <variant>

namespace ps4::net {
namespace {

using Kind = JsonNode::Kind;
using Json = nlohmann::json;

// Collects the document as a flat node list. nlohmann's own tree would sort the members of an
// object and keep one of each name, losing the document order the readers depend on.
class NodeCollector {
 public:
  explicit NodeCollector(std::vector<JsonNode>& nodes) : nodes_(nodes) {}

  bool null() { return Add(Kind::kNull); }
  bool boolean(bool value) {
    Add(Kind::kBool);
    nodes_.back().boolean = value;
    return true;
  }
  // Numbers are kept as text: integers re-rendered in decimal, floats exactly as written. So "4.5"
  // or "1e3" later fail integer reads rather than being truncated.
  bool number_integer(Json::number_integer_t value) {
    return AddText(Kind::kNumber, std::to_string(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return AddText(Kind::kNumber, std::to_string(value));
  }
  bool number_float(Json::number_float_t, const Json::string_t& written) {
    return AddText(Kind::kNumber, written);
  }
  bool string(Json::string_t& value) { return AddText(Kind::kString, std::move(value)); }
  // Returning false stops the parse, and ParseJsonDocument then drops every node.
  bool binary(Json::binary_t&) { return false; }
  // The name waits here until the next value event, which attaches it to that value's node as a
  // member.
  bool key(Json::string_t& name) {
    pendingKey_ = std::move(name);
    return true;
  }
  bool start_object(size_t) { return Open(Kind::kObject); }
  bool start_array(size_t) { return Open(Kind::kArray); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // The parent is the innermost open container, or -1 at top level. A container is appended before
  // its contents, so a node's parent index is always lower than its own.
  bool Add(Kind kind) {
    JsonNode node;
    node.kind = kind;
    node.parent = open_.empty() ? -1 : open_.back();
    if (pendingKey_) {
      node.member = true;
      node.key = std::move(*pendingKey_);
      pendingKey_.reset();
    }
    nodes_.push_back(std::move(node));
    return true;
  }
  bool AddText(Kind kind, std::string text) {
    Add(kind);
    nodes_.back().text = std::move(text);
    return true;
  }
  bool Open(Kind kind) {
    Add(kind);
    open_.push_back(static_cast<int32_t>(nodes_.size() - 1));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  std::vector<JsonNode>& nodes_;
  std::vector<int32_t> open_;
  std::optional<std::string> pendingKey_;
};

// Searches every depth in document order. A nested member that appears earlier in the text wins
// over a later top-level one, and duplicates after the first are never reached.
const JsonNode* FirstMember(const JsonDocument& document, std::string_view key) {
  for (const JsonNode& node : document.nodes) {
    if (node.member && node.key == key) return &node;
  }
  return nullptr;
}

// A whole decimal integer with an optional sign, nothing around it.
template <typename Integer>
bool ParseInteger(std::string_view text, Integer& value) {
  // from_chars accepts no leading plus, so one is stripped here; "+-5" is refused because
  // from_chars would otherwise read -5. The whole text must be used and be in range. "+42" gives
  // 42, while "12a", "4.5" or an overflowing value fail and leave value untouched.
  bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return false;
  Integer parsed{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool IsControl(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool NodeBool(const JsonNode* node, bool& value) {
  if (node == nullptr || node->kind != Kind::kBool) return false;
  value = node->boolean;
  return true;
}

template <typename Integer>
bool NodeInteger(const JsonNode* node, Integer& value) {
  // Accepts a number or a string that holds one, so 7 and "7" both read as 7.
  if (node == nullptr || (node->kind != Kind::kNumber && node->kind != Kind::kString)) {
    return false;
  }
  return ParseInteger(node->text, value);
}

bool NodeString(const JsonNode* node, std::string& value) {
  if (node == nullptr || node->kind != Kind::kString) return false;
  value = node->text;
  // Control characters are removed, not rejected: a tab between a and b reads as "ab".
  std::erase_if(value, IsControl);
  return true;
}

bool NodeOptionalInteger(const JsonNode* node, std::optional<int64_t>& value) {
  int64_t read = 0;
  if (!NodeInteger(node, read)) return false;
  value = read;
  return true;
}

using RoomMember = std::variant<std::string LobbyRoom::*, int64_t LobbyRoom::*,
                                std::optional<int64_t> LobbyRoom::*>;
struct RoomField {
  std::string_view key;
  RoomMember member;
};
constexpr RoomField kRoomFields[] = {
    {"roomId", &LobbyRoom::roomId},           {"roomName", &LobbyRoom::roomName},
    {"region", &LobbyRoom::region},           {"status", &LobbyRoom::status},
    {"playerCount", &LobbyRoom::playerCount}, {"maxPlayers", &LobbyRoom::maxPlayers},
    {"stageIndex", &LobbyRoom::stageIndex},   {"pingMs", &LobbyRoom::pingMs},
};
constexpr size_t kRoomFieldCount = std::size(kRoomFields);

// A value that fails its conversion leaves the member at its default, with no error reported.
void ReadRoomField(const RoomField& field, const JsonNode& node, LobbyRoom& room) {
  std::visit(
      [&](auto member) {
        auto& target = room.*member;
        using Target = std::remove_cvref_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, std::string>) {
          NodeString(&node, target);
        } else if constexpr (std::is_same_v<Target, int64_t>) {
          NodeInteger(&node, target);
        } else {
          NodeOptionalInteger(&node, target);
        }
      },
      field.member);
}

struct RoomInProgress {
  LobbyRoom room;
  bool seen[kRoomFieldCount] = {};
};

}  // namespace

// Bytes below 0x20 are dropped, not escaped. Quote and backslash get a backslash, and DEL and
// non-ASCII bytes pass through unchanged, so a"b becomes a\"b.
std::string JsonEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

JsonDocument ParseJsonDocument(std::string_view text) {
  JsonDocument document;
  NodeCollector collector(document.nodes);
  // Any syntax error, even one after valid values, clears the partial list, so every reader sees
  // an empty document.
  if (!Json::sax_parse(text, &collector)) document.nodes.clear();
  return document;
}

bool JsonReadBool(const JsonDocument& document, std::string_view key, bool& value) {
  return NodeBool(FirstMember(document, key), value);
}
bool JsonReadInt64(const JsonDocument& document, std::string_view key, int64_t& value) {
  return NodeInteger(FirstMember(document, key), value);
}
bool JsonReadUint64(const JsonDocument& document, std::string_view key, uint64_t& value) {
  return NodeInteger(FirstMember(document, key), value);
}
bool JsonReadString(const JsonDocument& document, std::string_view key, std::string& value) {
  return NodeString(FirstMember(document, key), value);
}

bool JsonReadBool(std::string_view text, std::string_view key, bool& value) {
  return JsonReadBool(ParseJsonDocument(text), key, value);
}
bool JsonReadInt64(std::string_view text, std::string_view key, int64_t& value) {
  return JsonReadInt64(ParseJsonDocument(text), key, value);
}
bool JsonReadUint64(std::string_view text, std::string_view key, uint64_t& value) {
  return JsonReadUint64(ParseJsonDocument(text), key, value);
}
bool JsonReadString(std::string_view text, std::string_view key, std::string& value) {
  return JsonReadString(ParseJsonDocument(text), key, value);
}

std::vector<LobbyRoom> ReadLobbyRooms(std::string_view text) {
  JsonDocument document = ParseJsonDocument(text);
  const JsonNode* list = FirstMember(document, "rooms");
  if (list == nullptr || list->kind != Kind::kArray) return {};
  int32_t listIndex = static_cast<int32_t>(list - document.nodes.data());

  // One pass: the objects directly in the list become rooms, their direct members fill them.
  std::vector<RoomInProgress> rooms;
  std::vector<int32_t> roomOfNode(document.nodes.size(), -1);
  for (size_t i = 0; i < document.nodes.size(); ++i) {
    const JsonNode& node = document.nodes[i];
    // Only object entries become rooms. Other values in the list are skipped, and objects nested
    // deeper never count.
    if (node.parent == listIndex && node.kind == Kind::kObject) {
      roomOfNode[i] = static_cast<int32_t>(rooms.size());
      rooms.emplace_back();
      continue;
    }
    // roomOfNode[parent] is already set because a parent comes before its children. Members of
    // objects nested inside a room have that inner object as their parent and are ignored.
    if (!node.member || node.parent < 0 || roomOfNode[node.parent] < 0) continue;
    RoomInProgress& room = rooms[roomOfNode[node.parent]];
    for (size_t f = 0; f < kRoomFieldCount; ++f) {
      // seen is set before the read, so the first occurrence of a key decides even when it fails
      // to convert. A later duplicate is ignored.
      if (kRoomFields[f].key != node.key || room.seen[f]) continue;
      room.seen[f] = true;
      ReadRoomField(kRoomFields[f], node, room.room);
    }
  }

  std::vector<LobbyRoom> listed;
  for (RoomInProgress& room : rooms) {
    // A room whose roomId is absent, not a string, or empty once control characters are removed is
    // dropped.
    if (!room.room.roomId.empty()) listed.push_back(std::move(room.room));
  }
  return listed;
}

}  // namespace ps4::net
