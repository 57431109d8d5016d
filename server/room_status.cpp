/*
 * Builds the server's JSON replies: one room's status as a single viewer sees it, the list of
 * rooms, and an error object. All three are written through JsonText, which appends text in order
 * and keeps a single flag that decides where commas go. Every string value goes through its String
 * method, which escapes JSON specials and uses Utf8SequenceLength to replace bytes that are not
 * UTF-8. What the status shows depends on the viewer: peer addresses come from PeerOf and are
 * blanked for a kicked viewer, and relay and session fields are filled only while the room is
 * InMatch.
 */
#include "server/room_status.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace ps4::server {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when it starts with a
// byte that begins none; partial is the length of the longest well-formed start when no whole
// sequence is there.
size_t Utf8SequenceLength(std::string_view text, size_t& partial) {
  auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  // Reads text[0] unchecked, so callers pass non-empty text. Lead bytes 0x80 to 0xC1 and from 0xF5
  // up keep length 0; the loop then never runs and partial stays 1.
  unsigned char lead = byte(0);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead < 0xF5) {
    length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // Overlong forms, surrogates and code points past U+10FFFF are refused at the second byte.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  // Example: "\xE2\x82" at the end of the text passes byte 1, then stops when partial reaches 2 ==
  // size, so the caller replaces both bytes with a single U+FFFD.
  for (partial = 1; partial < length; ++partial) {
    if (partial == text.size() || byte(partial) < low || byte(partial) > high) return 0;
    // Only the second byte has the narrowed range; every later byte may be any continuation byte,
    // 0x80 to 0xBF.
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// A JSON text written straight out in order, without building a document first.
class JsonText {
 public:
  explicit JsonText(size_t expectedBytes) { text_.reserve(expectedBytes); }

  // Open sets first_ so the first member gets no comma. Close clears it so the next sibling does.
  void Open(char bracket) {
    Separate();
    text_ += bracket;
    first_ = true;
  }
  void Close(char bracket) {
    text_ += bracket;
    first_ = false;
  }
  // Keys are our own names and need no escaping.
  void Key(std::string_view key) {
    Separate();
    text_ += '"';
    text_.append(key.data(), key.size());
    text_ += "\":";
    // Setting first_ here stops the value that follows from writing a comma. Each Key must
    // therefore be followed by exactly one value or Open.
    first_ = true;
  }
  void Text(std::string_view key, std::string_view value) {
    Key(key);
    String(value);
  }
  void Number(std::string_view key, int64_t value) {
    Key(key);
    Separate();
    // The longest int64, "-9223372036854775808", is 20 characters, which fits in 24.
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, static_cast<size_t>(written.ptr - digits));
  }
  void Flag(std::string_view key, bool value) {
    Key(key);
    Separate();
    text_ += value ? "true" : "false";
  }
  std::string Take() { return std::move(text_); }

 private:
  void Separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }

  // Texts came from players: bytes that are not UTF-8 are replaced (one U+FFFD for each longest
  // broken start, as the common decoders do), never passed on. Plain stretches are copied whole.
  void String(std::string_view value) {
    Separate();
    text_ += '"';
    size_t plainFrom = 0;
    for (size_t at = 0; at < value.size();) {
      unsigned char c = static_cast<unsigned char>(value[at]);
      // Printable ASCII other than quote and backslash stays in the current plain stretch, and
      // 0x7F counts as plain.
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++at;
        continue;
      }
      size_t partial = 0;
      size_t length = Utf8SequenceLength(value.substr(at), partial);
      // Well-formed multi-byte sequences also stay in the plain stretch. Only a length of 0
      // (broken) or 1 (control, quote, backslash) ends the stretch.
      if (length > 1) {
        at += length;
        continue;
      }
      // The pending plain stretch is flushed before the replacement or escape, which keeps the
      // output in order.
      text_.append(value.data() + plainFrom, at - plainFrom);
      if (length == 0) {
        text_ += "\xEF\xBF\xBD";
        at += partial;
      } else {
        Escape(value[at++]);
      }
      plainFrom = at;
    }
    // Copies the stretch left over after the last escape or replacement; for fully plain text this
    // is the whole value.
    text_.append(value.data() + plainFrom, value.size() - plainFrom);
    text_ += '"';
  }

  // Quotes, backslashes and control characters.
  void Escape(char c) {
    static constexpr std::pair<char, char> kShortEscapes[] = {
        {'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    text_ += '\\';
    for (auto [plain, escape] : kShortEscapes) {
      if (c == plain) {
        text_ += escape;
        return;
      }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    text_ += "u00";
    text_ += kHex[c >> 4];
    text_ += kHex[c & 0xF];
  }

  std::string text_;
  bool first_ = true;
};

const Player& PeerOf(const Room& room, Role viewer) {
  // A static default lets a viewer with Role::None get back a reference to empty peer fields.
  static const Player kNobody;
  if (viewer == Role::Host) return room.guest;
  if (viewer == Role::Guest) return room.host;
  return kNobody;
}

void AddSession(JsonText& status, const Room& room, const RelayOffer& relay) {
  bool inMatch = room.phase == RoomPhase::InMatch;
  // 64-bit values travel quoted: JSON readers that hold numbers as doubles would round them.
  status.Text("relayTransport", inMatch ? relay.transport : "");
  status.Text("relayPublicIp", inMatch ? relay.publicIp : "");
  status.Number("relayUdpPort", inMatch ? relay.udpPort : 0);
  status.Text("sessionId", std::to_string(inMatch ? room.session.sessionId : 0));
  status.Text("matchSeed", std::to_string(inMatch ? room.session.matchSeed : 0));
  status.Text("sessionKey", inMatch ? room.session.sessionKey : "");
}

void AddPeer(JsonText& status, const Player& peer) {
  status.Text("peerPublicIp", peer.publicAddress.ip);
  status.Number("peerPublicPort", peer.publicAddress.port);
  status.Text("peerLanIp", peer.lan.ip);
  status.Number("peerLanPort", peer.lan.port);
}

}  // namespace

const char* PhaseName(RoomPhase phase) {
  switch (phase) {
    case RoomPhase::Waiting:
      return "waiting";
    case RoomPhase::InMatch:
      return "in_match";
    case RoomPhase::Closed:
      return "closed";
  }
  // Reached only for a value that matches none of the enumerators.
  return "closed";
}

std::string RoomStatusJson(const Room& room, Role viewer, bool kicked, const RelayOffer& relay,
                           const std::string& authToken) {
  // An empty guest token means no guest, so guestReady is false and playerCount is 1 whatever the
  // stale fields hold.
  bool guestPresent = !room.guest.token.empty();
  JsonText status(1024);
  status.Open('{');
  // The token field appears only when the caller passes one, and it always comes first.
  if (!authToken.empty()) status.Text("authToken", authToken);
  status.Text("status", PhaseName(room.phase));
  status.Flag("kicked", kicked);
  status.Text("roomId", room.id);
  status.Text("roomCode", room.code);
  status.Flag("isPublic", room.isPublic);
  status.Flag("guestConnected", guestPresent);
  status.Flag("hostReady", room.host.ready);
  status.Flag("guestReady", guestPresent && room.guest.ready);
  status.Number("inputDelayFrames", room.inputDelayFrames);
  status.Flag("autoInputDelay", room.autoInputDelay);
  status.Number("playerCount", guestPresent ? 2 : 1);
  status.Number("stageIndex", room.stageIndex);
  AddSession(status, room, relay);
  // A kicked viewer gets empty peer addresses, whatever role its token still holds.
  AddPeer(status, kicked ? Player{} : PeerOf(room, viewer));
  status.Text("region", room.region);
  status.Text("roomName", room.name);
  status.Text("hostName", room.host.name);
  status.Text("guestName", room.guest.name);
  status.Close('}');
  return status.Take();
}

std::string RoomListJson(const std::vector<Room>& rooms) {
  // The reserve is only an estimate of 320 bytes per room; the string grows past it when needed.
  JsonText list(64 + rooms.size() * 320);
  list.Open('{');
  // The rooms key is followed by Open('['), which uses up the key's flag, so no comma comes before
  // the array.
  list.Key("rooms");
  list.Open('[');
  for (const Room& room : rooms) {
    list.Open('{');
    // Entries carry no code, token, peer address or session field, only these summary values.
    list.Text("roomId", room.id);
    list.Text("status", PhaseName(room.phase));
    list.Number("playerCount", room.guest.token.empty() ? 1 : 2);
    list.Number("maxPlayers", 2);
    list.Number("stageIndex", room.stageIndex);
    list.Text("region", room.region);
    list.Text("roomName", room.name);
    list.Text("hostName", room.host.name);
    list.Close('}');
  }
  list.Close(']');
  list.Close('}');
  return list.Take();
}

std::string ErrorJson(const std::string& message) {
  JsonText document(64 + message.size());
  document.Open('{');
  // The message is escaped and UTF-8 checked like any other value.
  document.Text("error", message);
  document.Close('}');
  return document.Take();
}

}  // namespace ps4::server
