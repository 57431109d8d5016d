/*
 * Turns lobby operations into HTTP exchanges with the configured lobby server. A table maps each
 * operation to its method, path and ordered body fields. LobbyMethod, LobbyPath and BuildLobbyBody
 * read that table, and BuildLobbyBody renders the fields into JSON through member pointers.
 * SendLobbyRequest reads the server URL setting on every call and checks it with
 * ParseLobbyEndpoint. It then sends the request through SendHttpRequest with the protocol header
 * and the body cap, and maps each failure stage to a user-facing message.
 */
#include "net/lobby_client.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <variant>
#include <vector>

#include "config/settings.h"
#include "config/user_dir.h"
#include "net/http_client.h"
#include "net/lobby_json.h"
#include "net/online_clock.h"
#include "runtime/log.h"

namespace ps4::net {
namespace {

constexpr const char* kBadUrlMessage =
    "Server URL must be http://host:port or https://host (without a path).";
constexpr const char* kBadBodyMessage = "Incomplete or oversized response from lobby server.";

// A value written as it stands, for fields whose value the operation fixes.
struct Literal {
  const char* text;
};
using BodyMember = std::variant<std::string LobbyBodyValues::*, bool LobbyBodyValues::*,
                                int32_t LobbyBodyValues::*, uint32_t LobbyBodyValues::*, Literal>;
struct BodyField {
  const char* name;
  BodyMember member;
};
struct CatalogueRow {
  LobbyOperation operation;
  const char* method;
  const char* path;
  std::vector<BodyField> fields;
};

using V = LobbyBodyValues;
// Built once, on first use. Field order here is the order written into the body. Two operations
// may share a path with different fields: kSetReady and kReadyHeartbeat both post to
// /api/rooms/ready, and the latter adds the address fields and sends ready as the fixed literal
// true.
const std::vector<CatalogueRow>& Catalogue() {
  static const std::vector<CatalogueRow> rows = {
      {LobbyOperation::kCreateRoom,
       "POST",
       "/api/rooms/create",
       {{"roomName", &V::roomName},
        {"hostName", &V::hostName},
        {"region", &V::region},
        {"isPublic", &V::isPublic},
        {"stageIndex", &V::stageIndex},
        {"inputDelayFrames", &V::inputDelayFrames},
        {"autoInputDelay", &V::autoInputDelay},
        {"lanIp", &V::lanIp},
        {"lanPort", &V::lanPort}}},
      {LobbyOperation::kJoinRoom,
       "POST",
       "/api/rooms/join",
       {{"roomId", &V::roomId},
        {"playerName", &V::playerName},
        {"lanIp", &V::lanIp},
        {"lanPort", &V::lanPort}}},
      {LobbyOperation::kJoinRoomByCode,
       "POST",
       "/api/rooms/join_code",
       {{"roomCode", &V::roomCode},
        {"playerName", &V::playerName},
        {"lanIp", &V::lanIp},
        {"lanPort", &V::lanPort}}},
      {LobbyOperation::kQuickMatch,
       "POST",
       "/api/quickmatch",
       {{"region", &V::region},
        {"playerName", &V::playerName},
        {"lanIp", &V::lanIp},
        {"lanPort", &V::lanPort}}},
      {LobbyOperation::kListRooms, "GET", "/api/rooms", {}},
      {LobbyOperation::kSetReady,
       "POST",
       "/api/rooms/ready",
       {{"roomId", &V::roomId}, {"authToken", &V::authToken}, {"ready", &V::ready}}},
      {LobbyOperation::kHeartbeat,
       "POST",
       "/api/rooms/heartbeat",
       {{"roomId", &V::roomId},
        {"authToken", &V::authToken},
        {"lanIp", &V::lanIp},
        {"lanPort", &V::lanPort},
        {"publicIp", &V::publicIp},
        {"publicPort", &V::publicPort}}},
      {LobbyOperation::kReadyHeartbeat,
       "POST",
       "/api/rooms/ready",
       {{"roomId", &V::roomId},
        {"authToken", &V::authToken},
        {"lanIp", &V::lanIp},
        {"lanPort", &V::lanPort},
        {"publicIp", &V::publicIp},
        {"publicPort", &V::publicPort},
        {"ready", Literal{"true"}}}},
      {LobbyOperation::kResumeHeartbeat,
       "POST",
       "/api/rooms/heartbeat",
       {{"roomId", &V::roomId}, {"authToken", &V::authToken}}},
      {LobbyOperation::kSetVisibility,
       "POST",
       "/api/rooms/visibility",
       {{"roomId", &V::roomId}, {"authToken", &V::authToken}, {"isPublic", &V::isPublic}}},
      {LobbyOperation::kStartMatch,
       "POST",
       "/api/rooms/start",
       {{"roomId", &V::roomId}, {"authToken", &V::authToken}, {"stageIndex", &V::stageIndex}}},
      {LobbyOperation::kKickGuest,
       "POST",
       "/api/rooms/kick",
       {{"roomId", &V::roomId}, {"authToken", &V::authToken}}},
      {LobbyOperation::kLeaveRoom,
       "POST",
       "/api/rooms/leave",
       {{"roomId", &V::roomId}, {"authToken", &V::authToken}}},
  };
  return rows;
}

// Each of the thirteen LobbyOperation values has exactly one row, so the search always finds one.
// A new operation needs a row in Catalogue before any lookup runs on it.
const CatalogueRow& RowOf(LobbyOperation operation) {
  const std::vector<CatalogueRow>& rows = Catalogue();
  return *std::find_if(rows.begin(), rows.end(),
                       [&](const CatalogueRow& row) { return row.operation == operation; });
}

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Chooses the rendering by the member's type. A string is escaped and quoted, a bool becomes true
// or false, and an integer becomes its decimal form. A Literal is written bare, so Literal{"true"}
// yields a JSON boolean, not a string.
std::string FieldValue(const BodyMember& member, const LobbyBodyValues& values) {
  return std::visit(
      [&](auto which) -> std::string {
        if constexpr (std::is_same_v<decltype(which), Literal>) {
          return which.text;
        } else {
          const auto& value = values.*which;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string>) {
            std::string quoted(1, '"');
            quoted.append(JsonEscape(value)).push_back('"');
            return quoted;
          } else if constexpr (std::is_same_v<Value, bool>) {
            return value ? "true" : "false";
          } else {
            return std::to_string(value);
          }
        }
      },
      member);
}

// Takes the host by value because it lowercases it and may strip its brackets. localhost and names
// ending in .localhost count as loopback. Any IPv4 address whose top byte is 127 counts, such as
// 127.0.0.5. So does ::1, with or without brackets.
bool IsLoopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Certificates stay verified and plain http stays allowed (a LAN server may have no
// certificate), but tokens and match keys then cross the network readable: say so once per URL.
void WarnPlainHttpOnce(const std::string& url, const LobbyEndpoint& endpoint) {
  if (endpoint.secure || IsLoopbackHost(endpoint.host)) return;
  static std::mutex lock;
  static std::set<std::string> warned;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The insert decides under the lock, so concurrent callers log once per URL. The set lasts for
    // the process and gains one entry per distinct plain-http URL; https and loopback hosts never
    // enter it.
    if (!warned.insert(url).second) return;
  }
  logMessage("WARN",
             "[netplay] lobby server URL uses plain http: room tokens and match keys travel "
             "unencrypted");
}

// Only a failed name lookup gets its own wording, naming the host. Every other code, timeouts and
// secure failures included, gets the generic message with the URL and the code.
std::string TransportMessage(uint32_t code, const std::string& host, const std::string& url) {
  if (code == kNetworkNameNotResolved) {
    return "DNS could not find " + host +
           ". Check your connection or retry after DNS updates. (network error 12007)";
  }
  return "Lobby server unreachable (" + url + "; network error " + std::to_string(code) + ")";
}

}  // namespace

LobbyEndpoint ParseLobbyEndpoint(std::string_view url) {
  LobbyEndpoint endpoint;
  std::optional<HttpUrlParts> parts = SplitHttpUrl(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty() ||
      parts->hasCredentials || parts->hasQuery || parts->hasFragment ||
      (!parts->path.empty() && parts->path != "/")) {
    return endpoint;
  }
  endpoint.valid = true;
  endpoint.secure = parts->scheme == "https";
  endpoint.host = parts->host;
  endpoint.port = parts->port;
  return endpoint;
}

std::string LobbyProtocolVersion() {
  std::string override = EnvironmentValue("QUELMAR_PROTOCOL_OVERRIDE");
  return override.empty() ? kProtocolVersion : override;
}

LobbyResponse SendLobbyRequest(std::string_view method, std::string_view target,
                               std::string_view body, bool wantsElapsed) {
  // Taken before the setting is read, so elapsed covers URL parsing and the whole exchange.
  // Microseconds divided by 1000 give milliseconds: 48,700 µs becomes 48.
  uint64_t start = OnlineMicros();
  LobbyResponse response;
  std::string url = SettingsLobbyUrl();
  LobbyEndpoint endpoint = ParseLobbyEndpoint(url);
  if (!endpoint.valid) {
    response.error = kBadUrlMessage;
    return response;
  }
  WarnPlainHttpOnce(url, endpoint);

  HttpRequest request;
  request.secure = endpoint.secure;
  request.host = endpoint.host;
  request.port = endpoint.port;
  request.method = method;
  request.target = target;
  request.headers = {"Content-Type: application/json",
                     "X-Quelmar-Version: " + LobbyProtocolVersion()};
  request.body = body;
  request.maxBody = kLobbyMaxBody;
  request.extraCaFile = EnvironmentValue("QUELMAR_CA_FILE");
  HttpResult result = SendHttpRequest(request);

  // Only failures before any status line return here, so their status stays 0. kBody falls
  // through, which keeps the status that did arrive and the elapsed time.
  switch (result.failure) {
    case HttpFailure::kSession:
      response.error = "curl_easy_init failed";
      return response;
    case HttpFailure::kHost:
      response.error = "Cannot connect to lobby server (" + endpoint.host + ")";
      return response;
    case HttpFailure::kRequest:
      response.error = "curl_easy_setopt failed";
      return response;
    case HttpFailure::kTransport:
      response.error = TransportMessage(result.networkCode, endpoint.host, url);
      return response;
    case HttpFailure::kBody:
    case HttpFailure::kNone:
      break;
  }
  response.status = result.status;
  if (wantsElapsed) response.elapsed = static_cast<uint32_t>((OnlineMicros() - start) / 1000);
  if (result.failure == HttpFailure::kBody) {
    response.error = kBadBodyMessage;
    return response;
  }
  // ok means a complete response within kLobbyMaxBody, whatever the HTTP status. A 404 or 500
  // comes back with ok true, so callers must check status.
  response.ok = true;
  response.body = std::move(result.body);
  return response;
}

const char* LobbyMethod(LobbyOperation operation) {
  return RowOf(operation).method;
}
const char* LobbyPath(LobbyOperation operation) {
  return RowOf(operation).path;
}

// Before the first field is written, body is just "{" (size 1), so that field gets no comma.
// kSetReady with roomId r1, authToken t and ready true gives
// {"roomId":"r1","authToken":"t","ready":true}. kListRooms has no fields and gets an empty string.
std::string BuildLobbyBody(LobbyOperation operation, const LobbyBodyValues& values) {
  const CatalogueRow& row = RowOf(operation);
  if (row.fields.empty()) return "";
  std::string body = "{";
  for (const BodyField& field : row.fields) {
    if (body.size() > 1) body += ",";
    body.append("\"").append(field.name).append("\":").append(FieldValue(field.member, values));
  }
  return body + "}";
}

// Encodes byte by byte in upper-case hex. A space (byte 0x20) becomes %20: high nibble 2, low
// nibble 0. Each byte of a multi-byte UTF-8 character is encoded separately.
std::string PercentEncode(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (IsUnreserved(c)) {
      encoded.push_back(c);
    } else {
      encoded += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return encoded;
}

// available is always present. The region filter is left out for an empty region or "all". For
// example, true and "eu west" give /api/rooms?available=1&region=eu%20west.
std::string ListRoomsTarget(bool availableOnly, std::string_view region) {
  std::string target = std::string(LobbyPath(LobbyOperation::kListRooms)) +
                       "?available=" + (availableOnly ? "1" : "0");
  if (!region.empty() && region != "all") target += "&region=" + PercentEncode(region);
  return target;
}

// The prebuilt body is sent as given, not rebuilt from the operation's row. roomId is only copied
// into the result and never goes into the request.
HeartbeatResult SendHeartbeat(const std::string& roomId, const std::string& body, bool ready) {
  LobbyOperation operation = ready ? LobbyOperation::kReadyHeartbeat : LobbyOperation::kHeartbeat;
  LobbyResponse response = SendLobbyRequest(LobbyMethod(operation), LobbyPath(operation), body);
  return HeartbeatResult{roomId, std::move(response.body), std::move(response.error),
                         response.status, response.ok};
}

}  // namespace ps4::net
