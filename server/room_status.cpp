#include "server/room_status.h"

#include <nlohmann/json.hpp>

namespace ps4::server {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Texts came from players: bytes that are not UTF-8 are replaced, never passed on.
std::string Dump(const OrderedJson& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const Player& PeerOf(const Room& room, Role viewer) {
  static const Player kNobody;
  if (viewer == Role::Host) return room.guest;
  if (viewer == Role::Guest) return room.host;
  return kNobody;
}

void AddSession(OrderedJson& status, const Room& room, const RelayOffer& relay) {
  bool inMatch = room.phase == RoomPhase::InMatch;
  // 64-bit values travel quoted: JSON readers that hold numbers as doubles would round them.
  status["relayTransport"] = inMatch ? relay.transport : "";
  status["relayPublicIp"] = inMatch ? relay.publicIp : "";
  status["relayUdpPort"] = inMatch ? relay.udpPort : 0;
  status["sessionId"] = std::to_string(inMatch ? room.session.sessionId : 0);
  status["matchSeed"] = std::to_string(inMatch ? room.session.matchSeed : 0);
  status["sessionKey"] = inMatch ? room.session.sessionKey : "";
}

void AddPeer(OrderedJson& status, const Player& peer) {
  status["peerPublicIp"] = peer.publicAddress.ip;
  status["peerPublicPort"] = peer.publicAddress.port;
  status["peerLanIp"] = peer.lan.ip;
  status["peerLanPort"] = peer.lan.port;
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
  return "closed";
}

std::string RoomStatusJson(const Room& room, Role viewer, bool kicked, const RelayOffer& relay,
                           const std::string& authToken) {
  bool guestPresent = !room.guest.token.empty();
  OrderedJson status = OrderedJson::object();
  if (!authToken.empty()) status["authToken"] = authToken;
  status["status"] = PhaseName(room.phase);
  status["kicked"] = kicked;
  status["roomId"] = room.id;
  status["roomCode"] = room.code;
  status["isPublic"] = room.isPublic;
  status["guestConnected"] = guestPresent;
  status["hostReady"] = room.host.ready;
  status["guestReady"] = guestPresent && room.guest.ready;
  status["inputDelayFrames"] = room.inputDelayFrames;
  status["autoInputDelay"] = room.autoInputDelay;
  status["playerCount"] = guestPresent ? 2 : 1;
  status["stageIndex"] = room.stageIndex;
  AddSession(status, room, relay);
  AddPeer(status, kicked ? Player{} : PeerOf(room, viewer));
  status["region"] = room.region;
  status["roomName"] = room.name;
  status["hostName"] = room.host.name;
  status["guestName"] = room.guest.name;
  return Dump(status);
}

std::string RoomListJson(const std::vector<Room>& rooms) {
  OrderedJson list = OrderedJson::array();
  for (const Room& room : rooms) {
    OrderedJson entry = OrderedJson::object();
    entry["roomId"] = room.id;
    entry["status"] = PhaseName(room.phase);
    entry["playerCount"] = room.guest.token.empty() ? 1 : 2;
    entry["maxPlayers"] = 2;
    entry["stageIndex"] = room.stageIndex;
    entry["region"] = room.region;
    entry["roomName"] = room.name;
    entry["hostName"] = room.host.name;
    list.push_back(std::move(entry));
  }
  OrderedJson document = OrderedJson::object();
  document["rooms"] = std::move(list);
  return Dump(document);
}

std::string ErrorJson(const std::string& message) {
  OrderedJson document = OrderedJson::object();
  document["error"] = message;
  return Dump(document);
}

}  // namespace ps4::server
