// The lobby's request handlers on arbitrary requests against a store that keeps its rooms
// between inputs. Whatever arrives, the answer is JSON, and every answer that is not 200 is
// {"error": text} alone.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "server/lobby_api.h"
#include "server/room_store_memory.h"

namespace {

constexpr const char* kMethods[] = {"GET", "POST", "PUT"};
constexpr const char* kPaths[] = {
    "/api/rooms/create",     "/api/rooms/join",  "/api/rooms/join_code",
    "/api/quickmatch",       "/api/rooms/ready", "/api/rooms/heartbeat",
    "/api/rooms/visibility", "/api/rooms/start", "/api/rooms/kick",
    "/api/rooms/leave",      "/api/rooms"};

struct Lobby {
  ps4::server::InMemoryRoomStore store{{20000, 64}};
  ps4::server::LobbyContext context{store, "quelmar-win64-2.1", {"udp", "127.0.0.1", 27881}};
  uint64_t now = 0;
};

}  // namespace

// Input: a selector byte (method, path, clock step), then the query or body text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Lobby lobby;
  if (size == 0) return 0;
  uint8_t selector = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* path = kPaths[selector % std::size(kPaths)];
  ps4::server::ApiRequest request;
  request.method = kMethods[(selector >> 4) % std::size(kMethods)];
  request.target = std::string(path) + (request.method == std::string("GET") ? "?" + text : "");
  request.protocol = "quelmar-win64-2.1";
  request.body = text;
  request.source = "192.0.2.1";
  lobby.now += (selector >> 6) * 7000;

  ps4::server::ApiResponse response =
      ps4::server::HandleApiRequest(request, lobby.context, lobby.now);
  nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
  if (!body.is_object()) abort();
  if (response.status != 200 && (body.size() != 1 || !body.contains("error"))) abort();
  return 0;
}
