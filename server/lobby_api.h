// The lobby's HTTP API as plain functions: a request, the room store and the time in, the
// answer out. The network glue only parses HTTP and writes the answer back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "server/room_status.h"
#include "server/room_store.h"

namespace ps4::server {

struct ApiRequest {
  std::string method;                   // "GET", "POST", ...
  std::string target;                   // absolute path with query
  std::optional<std::string> protocol;  // the X-Quelmar-Version header
  std::string body;
  std::string source;  // the client's address, for the room-code attempt limit
};

struct ApiResponse {
  unsigned status = 200;
  std::string body;  // JSON; only {"error":...} when status is not 200
};

// Failed room-code guesses per source address, so that codes cannot be walked.
class CodeAttemptLimiter {
 public:
  static constexpr unsigned kMaxFailures = 10;
  static constexpr uint64_t kWindowMs = 60000;

  bool Blocked(const std::string& source, uint64_t nowMs);
  void RecordFailure(const std::string& source, uint64_t nowMs);
  // Forgets sources whose window has passed.
  void Prune(uint64_t nowMs);

 private:
  struct Attempts {
    uint64_t windowStartMs = 0;
    unsigned failures = 0;
  };
  std::map<std::string, Attempts> sources_;
};

struct LobbyContext {
  RoomStore& store;
  std::string protocol;  // the X-Quelmar-Version every /api/ request must carry
  RelayOffer relay;
  CodeAttemptLimiter codeAttempts{};
};

ApiResponse HandleApiRequest(const ApiRequest& request, LobbyContext& context, uint64_t nowMs);

// The role a WebSocket relay connection of this room and token speaks as, while the match is
// on; nothing otherwise. The session identifier comes with it.
struct RelaySeat {
  uint64_t sessionId = 0;
  Role role = Role::None;
};
std::optional<RelaySeat> AdmitRelaySeat(RoomStore& store, const std::string& roomId,
                                        const std::string& token, uint64_t nowMs);

// "%41b" -> "Ab"; '+' stays '+'. Malformed escapes are kept as they are.
std::string PercentDecode(const std::string& text);
// The value of key in a query string ("a=1&b=2"), decoded; nothing when absent.
std::optional<std::string> QueryValue(const std::string& query, const std::string& key);

}  // namespace ps4::server
