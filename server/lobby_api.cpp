/*
 * The lobby's HTTP API as plain functions. HandleApiRequest splits the target into path and query,
 * insists on the /api/ prefix and the protocol header, then sends GET /api/rooms to ListRooms and
 * each POST path in kPostRoutes to its handler, with the body parsed once into RequestFields.
 * Every handler reads all its fields before acting, so a 400 names the first bad one. Calls made
 * after joining go through AsPlayer, which checks the room id and token and runs the action inside
 * the store's Update callback. Room-code joins are throttled per source address by
 * CodeAttemptLimiter, and AdmitRelaySeat and QueryValue serve the relay's WebSocket upgrade.
 */
#include "server/lobby_api.h"

#include <algorithm>
#include <cctype>

#include "runtime/log.h"
#include "server/api_fields.h"
#include "server/room_rules.h"

namespace ps4::server {
namespace {

// inputDelayFrames is clamped, not rejected: 20 becomes 12 and 0 becomes 1.
constexpr int kMinInputDelay = 1;
constexpr int kMaxInputDelay = 12;
// Stage indices run 0..kLastStage, so 4 is a bad field.
constexpr int kLastStage = 3;

ApiResponse Error(unsigned status, const std::string& message) {
  return {status, ErrorJson(message)};
}

ApiResponse BadField(const RequestFields& fields) {
  return Error(400, "Invalid or missing field: " + fields.BadField());
}

// Only the create and join answers pass a token, so a player is handed its token in exactly one
// answer; AsPlayer passes none.
ApiResponse StatusOf(const Room& room, Role viewer, const LobbyContext& context,
                     const std::string& authToken = {}, bool kicked = false) {
  return {200, RoomStatusJson(room, viewer, kicked, context.relay, authToken)};
}

// A newcomer's seat: name, candidate and the clock start with the request that took it.
Player NewPlayer(const std::string& token, const std::string& name,
                 const std::optional<Candidate>& lan, uint64_t nowMs) {
  Player player;
  player.token = token;
  player.name = CleanText(name);
  player.lastSeenMs = nowMs;
  if (lan) player.lan = *lan;
  return player;
}

ApiResponse CreateRoom(RequestFields& fields, const ApiRequest&, LobbyContext& context,
                       uint64_t nowMs) {
  std::string roomName, hostName, region;
  bool isPublic = true, autoInputDelay = true;
  int64_t stage = 0, inputDelay = 2;
  std::optional<Candidate> lan;
  fields.Text("roomName", roomName);
  fields.Text("hostName", hostName);
  fields.Text("region", region);
  fields.Flag("isPublic", isPublic);
  fields.Ranged("stageIndex", 0, kLastStage, stage);
  fields.Integer("inputDelayFrames", inputDelay);
  fields.Flag("autoInputDelay", autoInputDelay);
  fields.Address("lanIp", "lanPort", lan);
  // The getters skip their work once a field is bad, so this single check covers every field read
  // above it.
  if (!fields.Valid()) return BadField(fields);

  std::string token = RandomHex(16);
  Room room;
  room.name = CleanText(roomName);
  room.region = CleanText(region);
  room.isPublic = isPublic;
  room.stageIndex = static_cast<int>(stage);
  room.inputDelayFrames =
      static_cast<int>(std::clamp<int64_t>(inputDelay, kMinInputDelay, kMaxInputDelay));
  room.autoInputDelay = autoInputDelay;
  room.host = NewPlayer(token, hostName, lan, nowMs);
  // An empty token is never stored: the request gets the same 503 as when the store's Create
  // returns nothing.
  std::optional<Room> stored = token.empty() ? std::nullopt : context.store.Create(room, nowMs);
  if (!stored) return Error(503, "The lobby is full. Try again later.");
  // The room code is masked in the log.
  logMessage("INFO", "[lobby] created %s room id=%s code=%s", isPublic ? "PUBLIC" : "PRIVATE",
             stored->id.c_str(), MaskedCode(stored->code).c_str());
  return StatusOf(*stored, Role::Host, context, token);
}

// The three ways in as a guest: the room the key names must be open (and public when asked).
std::optional<ApiResponse> JoinAsGuest(RequestFields& fields, const RoomKey& key, bool publicOnly,
                                       LobbyContext& context, uint64_t nowMs) {
  std::string playerName;
  std::optional<Candidate> lan;
  fields.Text("playerName", playerName);
  fields.Address("lanIp", "lanPort", lan);
  if (!fields.Valid()) return BadField(fields);

  std::string token = RandomHex(16);
  bool joined = false;
  // The check and the seat-taking happen inside one Update callback, on the same room state.
  // joined carries the outcome out, because a returned room alone does not tell whether the seat
  // was taken.
  std::optional<Room> room = context.store.Update(key, nowMs, [&](Room& open) {
    joined = !token.empty() && IsOpen(open) && (open.isPublic || !publicOnly);
    if (joined) open.guest = NewPlayer(token, playerName, lan, nowMs);
  });
  // Nothing returned lets each caller choose its own 404 text.
  if (!room || !joined) return std::nullopt;
  logMessage("INFO", "[lobby] guest joined room id=%s", room->id.c_str());
  return StatusOf(*room, Role::Guest, context, token);
}

ApiResponse JoinRoom(RequestFields& fields, const ApiRequest&, LobbyContext& context,
                     uint64_t nowMs) {
  std::string roomId;
  fields.Text("roomId", roomId);
  if (!fields.Valid()) return BadField(fields);
  // Joining by id, like quick match, finds only public rooms; a private room is reached only by
  // its code.
  auto joined = JoinAsGuest(fields, {RoomKey::Kind::Id, roomId}, true, context, nowMs);
  return joined ? *joined : Error(404, "Room not found or no longer open.");
}

ApiResponse JoinByCode(RequestFields& fields, const ApiRequest& request, LobbyContext& context,
                       uint64_t nowMs) {
  std::string code;
  fields.Text("roomCode", code);
  if (!fields.Valid()) return BadField(fields);
  // The block is checked before the code is used at all, so a blocked source learns nothing about
  // whether its code exists.
  if (context.codeAttempts.Blocked(request.source, nowMs)) {
    return Error(429, "Too many room code attempts. Try again in a minute.");
  }
  // Codes are compared in upper case, so "ab12" finds "AB12". Passing unsigned char to toupper
  // keeps bytes above 127 valid.
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto joined = JoinAsGuest(fields, {RoomKey::Kind::Code, code}, false, context, nowMs);
  if (joined) return *joined;
  // A bad playerName or address is a malformed request, not a wrong guess, so it is not counted
  // against the source.
  if (fields.Valid()) context.codeAttempts.RecordFailure(request.source, nowMs);
  return fields.Valid() ? Error(404, "Invalid or expired room code.") : BadField(fields);
}

ApiResponse QuickMatch(RequestFields& fields, const ApiRequest&, LobbyContext& context,
                       uint64_t nowMs) {
  std::string region;
  fields.Text("region", region);
  if (!fields.Valid()) return BadField(fields);
  // The region is cleaned the same way CreateRoom cleaned the stored one, so the two compare
  // equal.
  RoomKey oldest{RoomKey::Kind::OldestOpenPublic, CleanText(region)};
  auto joined = JoinAsGuest(fields, oldest, true, context, nowMs);
  if (joined) return *joined;
  return fields.Valid() ? Error(404, "No open public rooms found.") : BadField(fields);
}

// What a call by a player of the room does to it: nothing returned means the call succeeded
// and answers with the room status.
using PlayerAction = std::function<std::optional<ApiResponse>(Room&, Role)>;

// The room and token every call after joining carries. hostOnly names the refusal a guest gets;
// null lets both players (and a kicked guest, who reads "kicked") through.
ApiResponse AsPlayer(RequestFields& fields, LobbyContext& context, uint64_t nowMs,
                     const char* hostOnly, const PlayerAction& action) {
  std::string roomId, token;
  fields.Text("roomId", roomId);
  fields.Text("authToken", token);
  if (!fields.Valid()) return BadField(fields);

  Role role = Role::None;
  bool kicked = false;
  std::optional<ApiResponse> refused;
  std::optional<Room> room =
      context.store.Update({RoomKey::Kind::Id, roomId}, nowMs, [&](Room& live) {
        role = RoleOf(live, token);
        // A kicked guest is recognised only on calls open to both roles. It then gets a 200 status
        // marked kicked instead of a 403, and no action runs.
        kicked = role == Role::None && hostOnly == nullptr && IsKickedToken(live, token, nowMs);
        // Each run of the callback starts from a cleared refusal, so only the outcome decided on
        // the room as the callback saw it counts.
        refused.reset();
        if (role == Role::None) {
          if (!kicked) refused = Error(403, "This room does not know that token.");
          return;
        }
        if (hostOnly != nullptr && role != Role::Host) {
          refused = Error(403, hostOnly);
          return;
        }
        (role == Role::Host ? live.host : live.guest).lastSeenMs = nowMs;
        refused = action(live, role);
      });
  // An unknown room id is a 404 whatever the token.
  if (!room) return Error(404, "Room not found.");
  if (refused) return *refused;
  return StatusOf(*room, role, context, {}, kicked);
}

// Heartbeats and ready calls bring the sender's current candidates; absent ones stay.
struct Candidates {
  std::optional<Candidate> lan;
  std::optional<Candidate> publicAddress;
  // Both address pairs are optional, so a heartbeat without them keeps the candidates stored
  // earlier.
  void Read(RequestFields& fields) {
    fields.Address("lanIp", "lanPort", lan);
    fields.Address("publicIp", "publicPort", publicAddress);
  }
  void ApplyTo(Player& player) const {
    if (lan) player.lan = *lan;
    if (publicAddress) player.publicAddress = *publicAddress;
  }
};

Player& SeatOf(Room& room, Role role) {
  return role == Role::Host ? room.host : room.guest;
}

ApiResponse Heartbeat(RequestFields& fields, const ApiRequest&, LobbyContext& context,
                      uint64_t nowMs) {
  Candidates candidates;
  candidates.Read(fields);
  return AsPlayer(fields, context, nowMs, nullptr,
                  [&](Room& room, Role role) -> std::optional<ApiResponse> {
                    candidates.ApplyTo(SeatOf(room, role));
                    return std::nullopt;
                  });
}

ApiResponse SetReady(RequestFields& fields, const ApiRequest&, LobbyContext& context,
                     uint64_t nowMs) {
  bool ready = false;
  Candidates candidates;
  fields.Flag("ready", ready);
  candidates.Read(fields);
  return AsPlayer(fields, context, nowMs, nullptr,
                  [&](Room& room, Role role) -> std::optional<ApiResponse> {
                    Player& player = SeatOf(room, role);
                    candidates.ApplyTo(player);
                    // Readiness changes only while waiting. Once the match has started, a ready
                    // call only updates candidates.
                    if (room.phase == RoomPhase::Waiting) player.ready = ready;
                    return std::nullopt;
                  });
}

std::optional<ApiResponse> RefuseClosed(const Room& room) {
  if (room.phase == RoomPhase::Closed) return Error(409, "Room is closed.");
  return std::nullopt;
}

ApiResponse SetVisibility(RequestFields& fields, const ApiRequest&, LobbyContext& context,
                          uint64_t nowMs) {
  bool isPublic = true;
  fields.Flag("isPublic", isPublic);
  return AsPlayer(fields, context, nowMs, "Only the room host can change visibility.",
                  [&](Room& room, Role) {
                    auto refused = RefuseClosed(room);
                    if (!refused) room.isPublic = isPublic;
                    return refused;
                  });
}

// The checks run in order: a closed room gets 409, and a room already in a match succeeds
// unchanged, so a repeated start is harmless. After that a missing guest gets 409, an unready
// guest gets 409, and a failed session gets 500. Only a real start marks the host ready and
// applies the chosen stage.
std::optional<ApiResponse> StartMatch(Room& room, std::optional<int64_t> stage) {
  if (auto refused = RefuseClosed(room)) return refused;
  if (room.phase == RoomPhase::InMatch) return std::nullopt;
  if (room.guest.token.empty()) return Error(409, "Cannot start match yet (need 2 players).");
  if (!room.guest.ready) return Error(409, "Waiting for guest ready.");
  if (!NewMatchSession(room.session)) return Error(500, "Could not create a match session.");
  room.phase = RoomPhase::InMatch;
  room.host.ready = true;
  if (stage) room.stageIndex = static_cast<int>(*stage);
  return std::nullopt;
}

ApiResponse Start(RequestFields& fields, const ApiRequest&, LobbyContext& context, uint64_t nowMs) {
  // -1 survives when the optional stageIndex is absent, so chosen stays empty and the room keeps
  // its stage.
  int64_t stage = -1;
  fields.Ranged("stageIndex", 0, kLastStage, stage, false);
  std::optional<int64_t> chosen = stage >= 0 ? std::optional<int64_t>(stage) : std::nullopt;
  std::string started;
  ApiResponse response =
      AsPlayer(fields, context, nowMs, "Only the host can start the match.", [&](Room& room, Role) {
        bool waiting = room.phase == RoomPhase::Waiting;
        auto refused = StartMatch(room, chosen);
        // started is set only on the step from Waiting to InMatch, so a repeated start is not
        // logged again. The log is written after Update returns, outside the callback.
        started = waiting && !refused ? room.id : "";
        return refused;
      });
  if (!started.empty()) logMessage("INFO", "[lobby] match started in room id=%s", started.c_str());
  return response;
}

ApiResponse Kick(RequestFields& fields, const ApiRequest&, LobbyContext& context, uint64_t nowMs) {
  return AsPlayer(fields, context, nowMs, "Only the host can kick a player.",
                  [&](Room& room, Role) -> std::optional<ApiResponse> {
                    // Kicking when no guest is seated succeeds and changes nothing.
                    if (room.guest.token.empty()) return std::nullopt;
                    room.kickedToken = room.guest.token;
                    // The kicked token lets that guest's next calls read a kicked status until
                    // kLingerMs after the kick.
                    room.kickedUntilMs = nowMs + kLingerMs;
                    RemoveGuest(room);
                    return std::nullopt;
                  });
}

ApiResponse Leave(RequestFields& fields, const ApiRequest&, LobbyContext& context, uint64_t nowMs) {
  return AsPlayer(fields, context, nowMs, nullptr,
                  [&](Room& room, Role role) -> std::optional<ApiResponse> {
                    // A host leaving closes the room; a guest leaving only frees the seat.
                    if (role == Role::Host) CloseRoom(room, nowMs);
                    if (role == Role::Guest) RemoveGuest(room);
                    return std::nullopt;
                  });
}

bool RoomListed(const Room& room, bool availableOnly, const std::string& region) {
  // An empty region or "all" matches every region. Closed rooms are never listed, and private
  // rooms are never listed.
  bool anyRegion = region.empty() || region == "all";
  return room.isPublic && room.phase != RoomPhase::Closed && (!availableOnly || IsOpen(room)) &&
         (anyRegion || room.region == region);
}

ApiResponse ListRooms(const std::string& query, LobbyContext& context, uint64_t nowMs) {
  // Absent counts as "0"; any value other than "0" or "1", such as "true", is a 400.
  std::string available = QueryValue(query, "available").value_or("0");
  if (available != "0" && available != "1") {
    return Error(400, "Invalid or missing field: available");
  }
  std::string region = CleanText(QueryValue(query, "region").value_or(""));
  std::vector<Room> rooms = context.store.List(nowMs);
  std::erase_if(rooms,
                [&](const Room& room) { return !RoomListed(room, available == "1", region); });
  return {200, RoomListJson(rooms)};
}

using Handler = ApiResponse (*)(RequestFields&, const ApiRequest&, LobbyContext&, uint64_t);

struct Route {
  const char* path;
  Handler handler;
};

// Every path in this table accepts POST only; another method on one of them gets 405, not 404.
constexpr Route kPostRoutes[] = {
    {"/api/rooms/create", CreateRoom},
    {"/api/rooms/join", JoinRoom},
    {"/api/rooms/join_code", JoinByCode},
    {"/api/quickmatch", QuickMatch},
    {"/api/rooms/ready", SetReady},
    {"/api/rooms/heartbeat", Heartbeat},
    {"/api/rooms/visibility", SetVisibility},
    {"/api/rooms/start", Start},
    {"/api/rooms/kick", Kick},
    {"/api/rooms/leave", Leave},
};

constexpr char kListPath[] = "/api/rooms";

// Any character that is not a hex digit gives -1, which PercentDecode treats as a malformed
// escape.
int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

// An expired window erases the entry, so the source starts clean. Example: a window begun at 1000
// is forgotten at 61000. Inside the window, the source is blocked once it reaches kMaxFailures.
bool CodeAttemptLimiter::Blocked(const std::string& source, uint64_t nowMs) {
  auto found = sources_.find(source);
  if (found == sources_.end()) return false;
  if (nowMs >= found->second.windowStartMs + kWindowMs) {
    sources_.erase(found);
    return false;
  }
  return found->second.failures >= kMaxFailures;
}

void CodeAttemptLimiter::RecordFailure(const std::string& source, uint64_t nowMs) {
  Attempts& attempts = sources_[source];
  // A fresh entry from operator[] has no failures, so its window starts now. The window is fixed,
  // not sliding: ten failures spread over 0..59 s block the source until 60 s after the first.
  if (attempts.failures == 0 || nowMs >= attempts.windowStartMs + kWindowMs) {
    attempts = {nowMs, 0};
  }
  ++attempts.failures;
}

void CodeAttemptLimiter::Prune(uint64_t nowMs) {
  std::erase_if(sources_,
                [&](const auto& entry) { return nowMs >= entry.second.windowStartMs + kWindowMs; });
}

ApiResponse HandleApiRequest(const ApiRequest& request, LobbyContext& context, uint64_t nowMs) {
  size_t question = request.target.find('?');
  std::string path = request.target.substr(0, question);
  // Only the first '?' splits the target; a later '?' stays in the query.
  std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
  if (!path.starts_with("/api/")) return Error(404, "Not found.");
  // A request with no version header carries an empty optional, which never equals the server's
  // string, so it gets 426.
  if (request.protocol != context.protocol) {
    return Error(
        426, "Client/server protocol version mismatch (server speaks " + context.protocol + ").");
  }
  if (path == kListPath) {
    if (request.method != "GET") return Error(405, "Method not allowed.");
    return ListRooms(query, context, nowMs);
  }
  for (const Route& route : kPostRoutes) {
    if (path != route.path) continue;
    if (request.method != "POST") return Error(405, "Method not allowed.");
    RequestFields fields(request.body);
    // This check catches a body that RequestFields could not read as a JSON object before any
    // handler runs.
    if (!fields.Valid()) return BadField(fields);
    return route.handler(fields, request, context, nowMs);
  }
  return Error(404, "Not found.");
}

std::optional<RelaySeat> AdmitRelaySeat(RoomStore& store, const std::string& roomId,
                                        const std::string& token, uint64_t nowMs) {
  RelaySeat seat;
  store.Update({RoomKey::Kind::Id, roomId}, nowMs, [&](Room& room) {
    // The seat is reset on each run of the callback. A room not in a match, or a token of neither
    // player, leaves the role at None, which means refusal.
    seat = {};
    if (room.phase != RoomPhase::InMatch) return;
    seat = {room.session.sessionId, RoleOf(room, token)};
  });
  if (seat.role == Role::None) return std::nullopt;
  return seat;
}

std::string PercentDecode(const std::string& text) {
  std::string decoded;
  for (size_t at = 0; at < text.size(); ++at) {
    // Both digits are read only when two characters follow, so a trailing "a%2" is kept unchanged.
    int high = at + 2 < text.size() ? HexValue(text[at + 1]) : -1;
    int low = at + 2 < text.size() ? HexValue(text[at + 2]) : -1;
    if (text[at] == '%' && high >= 0 && low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

std::optional<std::string> QueryValue(const std::string& query, const std::string& key) {
  size_t start = 0;
  // The bound includes query.size(), so a trailing empty pair is still examined. A key with no '='
  // gives an empty value: for "flag&x=1", key "flag" yields "".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    size_t equals = pair.find('=');
    if (PercentDecode(pair.substr(0, equals)) == key) {
      // Both the key and the value are decoded, so "room%49d=7" matches key "roomId".
      return equals == std::string::npos ? "" : PercentDecode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace ps4::server
