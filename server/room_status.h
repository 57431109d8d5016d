// The JSON the lobby answers with. Keys come in a fixed order with the player-typed texts last,
// so that a client scanning for the first occurrence of a key meets the real one first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/room_store.h"

namespace ps4::server {

// What every room status says about the relays once the match is on.
struct RelayOffer {
  std::string transport;  // "udp" or "websocket"
  std::string publicIp;   // may be empty: clients then use the lobby's host
  uint16_t udpPort = 0;
};

// The room as one player (viewer) sees it; authToken non-empty only in join answers. Every key
// appears once, neutral ("", 0, false) when unknown; session and relay fields stay neutral
// until the match is on.
std::string RoomStatusJson(const Room& room, Role viewer, bool kicked, const RelayOffer& relay,
                           const std::string& authToken = {});

// {"rooms":[...]} with the fields the room browser reads.
std::string RoomListJson(const std::vector<Room>& rooms);

// {"error":message}: the whole body of every answer that is not 200.
std::string ErrorJson(const std::string& message);

const char* PhaseName(RoomPhase phase);

}  // namespace ps4::server
