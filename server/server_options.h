// The command line of quelmar-lobby.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ps4::server {

struct ServerOptions {
  std::string listenHost = "0.0.0.0";  // dotted IPv4; the relay and STUN bind it too
  uint16_t httpPort = 27880;
  uint16_t relayPort = 27881;
  uint16_t stunPort = 19302;
  std::string publicIp;  // empty: the listen address unless that is 0.0.0.0
  std::string relayTransport = "udp";
  std::string tlsCertificate;
  std::string tlsKey;
  std::string protocol = "quelmar-win64-2.1";
  uint64_t playerTimeoutMs = 20000;
  size_t maxRooms = 1000;
  size_t maxConnections = 512;
};

struct ParsedServerOptions {
  ServerOptions options;
  bool help = false;
  std::string error;  // non-empty: the command line was refused, and why
};

// Arguments without argument 0. Every option takes a value; anything unknown is an error.
ParsedServerOptions ParseServerOptions(const std::vector<std::string>& arguments);

// What rooms tell clients as relayPublicIp.
std::string RelayPublicIp(const ServerOptions& options);

const char* ServerUsage();

}  // namespace ps4::server
