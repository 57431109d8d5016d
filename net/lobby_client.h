// The runtime's channel to the lobby server: the server URL rule, one blocking request with the
// lobby's headers and messages, and the catalogue of endpoints that builds every request body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ps4::net {

inline constexpr const char* kProtocolVersion = "quelmar-win64-2.1";
inline constexpr size_t kLobbyMaxBody = 0x100000;

// A URL that fails the rule leaves the defaults in place, so later fallbacks still see a host.
struct LobbyEndpoint {
  bool valid = false;
  bool secure = false;
  std::string host = "127.0.0.1";
  uint16_t port = 27880;
};

// http or https, a host, an optional port, no user, password, query, fragment or path beyond "/".
LobbyEndpoint ParseLobbyEndpoint(std::string_view url);

struct LobbyResponse {
  bool ok = false;      // a complete response arrived, whatever its status
  uint32_t status = 0;  // set once the status line arrived
  std::string body;
  std::string error;     // the user-facing message when ok is false
  uint32_t elapsed = 0;  // milliseconds, only when asked for
};

// One request to the `lobbyServerUrl` setting as it stands now. `target` is the absolute path
// with query string; `body` is sent with a POST. Blocks for the time-outs at most.
LobbyResponse SendLobbyRequest(std::string_view method, std::string_view target,
                               std::string_view body, bool wantsElapsed = false);

// The protocol version this run announces: `QUELMAR_PROTOCOL_OVERRIDE` when set and not empty.
std::string LobbyProtocolVersion();

enum class LobbyOperation : uint8_t {
  kCreateRoom,
  kJoinRoom,
  kJoinRoomByCode,
  kQuickMatch,
  kListRooms,
  kSetReady,
  kHeartbeat,
  kReadyHeartbeat,  // a heartbeat that also marks the player ready
  kResumeHeartbeat,
  kSetVisibility,
  kStartMatch,
  kKickGuest,
  kLeaveRoom,
};

// Every value a request body may carry; each operation takes the fields its catalogue row names.
struct LobbyBodyValues {
  std::string roomName;
  std::string hostName;
  std::string playerName;
  std::string region;
  std::string roomId;
  std::string roomCode;
  std::string authToken;
  bool isPublic = false;
  int32_t stageIndex = 0;
  uint32_t inputDelayFrames = 0;
  bool autoInputDelay = false;
  std::string lanIp;
  uint32_t lanPort = 0;
  std::string publicIp;
  uint32_t publicPort = 0;
  bool ready = false;
};

const char* LobbyMethod(LobbyOperation operation);
const char* LobbyPath(LobbyOperation operation);
// The JSON body: the row's fields in order, no whitespace, strings escaped; empty for a GET.
std::string BuildLobbyBody(LobbyOperation operation, const LobbyBodyValues& values);
// "/api/rooms?available=1" or "=0", then "&region=" and the percent-encoded region unless the
// region is empty or "all".
std::string ListRoomsTarget(bool availableOnly, std::string_view region);
// Everything outside the unreserved characters of RFC 3986 as %XX.
std::string PercentEncode(std::string_view text);

// What the background heartbeat task hands back, in the order the room operations read it.
struct HeartbeatResult {
  std::string roomId;
  std::string body;
  std::string error;
  uint32_t status = 0;
  bool ok = false;
};

// The heartbeat task's request: the prebuilt body to the ready endpoint when the player is
// ready, else to the heartbeat endpoint.
HeartbeatResult SendHeartbeat(const std::string& roomId, const std::string& body, bool ready);

}  // namespace ps4::net
