/*
 * Turns the lobby's command line into ServerOptions: each argument name is looked up in a fixed
 * table whose setter takes the following argument and either stores it or refuses it. Parsing
 * stops at the first help flag, unknown name, missing value or refused value, and the reason goes
 * into the result's error. After the loop, the TLS certificate and key must be given together or
 * not at all. RelayPublicIp derives the address that rooms advertise for the relay.
 */
#include "server/server_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <map>

namespace ps4::server {
namespace {

// inet_pton with AF_INET accepts only the dotted four-part form and returns 1 on success, so a
// name such as "localhost" is refused.
bool IsIpv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The whole text must be digits: "80x" stops from_chars early, and "", "+80" or "-1" fail
// outright; value is left untouched on any failure.
bool ParseNumber(const std::string& text, uint64_t maximum, uint64_t& value) {
  uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed > maximum) return false;
  value = parsed;
  return true;
}

// "65535" is accepted, "65536" is refused by the maximum.
bool ParsePort(const std::string& text, uint16_t& port) {
  uint64_t value = 0;
  if (!ParseNumber(text, 65535, value)) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseListen(const std::string& text, ServerOptions& options) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (!IsIpv4(host) || !ParsePort(text.substr(colon + 1), options.httpPort)) return false;
  options.listenHost = host;
  return true;
}

// Counts are capped at 1000000; with minimum 1, "0" for --max-rooms is refused.
bool ParseCount(const std::string& text, uint64_t minimum, size_t& count) {
  uint64_t value = 0;
  if (!ParseNumber(text, 1000000, value) || value < minimum) return false;
  count = static_cast<size_t>(value);
  return true;
}

using OptionSetter = std::function<bool(const std::string&, ServerOptions&)>;

// Built once, on the first call, as a function-local static.
const std::map<std::string, OptionSetter>& OptionTable() {
  static const std::map<std::string, OptionSetter> table = {
      {"--listen", ParseListen},
      {"--relay-port",
       [](const std::string& v, ServerOptions& o) { return ParsePort(v, o.relayPort); }},
      {"--stun-port",
       [](const std::string& v, ServerOptions& o) { return ParsePort(v, o.stunPort); }},
      {"--public-ip",
       [](const std::string& v, ServerOptions& o) {
         o.publicIp = v;
         return IsIpv4(v);
       }},
      {"--relay-transport",
       [](const std::string& v, ServerOptions& o) {
         o.relayTransport = v;
         return v == "udp" || v == "websocket";
       }},
      {"--tls-cert",
       [](const std::string& v, ServerOptions& o) {
         o.tlsCertificate = v;
         return !v.empty();
       }},
      {"--tls-key",
       [](const std::string& v, ServerOptions& o) {
         o.tlsKey = v;
         return !v.empty();
       }},
      {"--protocol",
       [](const std::string& v, ServerOptions& o) {
         o.protocol = v;
         return !v.empty();
       }},
      {"--player-timeout-ms",
       [](const std::string& v, ServerOptions& o) {
         // The cap is one hour in milliseconds, and 0 is refused after the parse.
         return ParseNumber(v, 3600000, o.playerTimeoutMs) && o.playerTimeoutMs > 0;
       }},
      {"--max-rooms",
       [](const std::string& v, ServerOptions& o) { return ParseCount(v, 1, o.maxRooms); }},
      {"--max-connections",
       [](const std::string& v, ServerOptions& o) { return ParseCount(v, 1, o.maxConnections); }},
  };
  return table;
}

}  // namespace

ParsedServerOptions ParseServerOptions(const std::vector<std::string>& arguments) {
  ParsedServerOptions parsed;
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& name = arguments[at];
    // Help wins at once, whatever came before, and the arguments after it are not read.
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      return parsed;
    }
    auto option = OptionTable().find(name);
    if (option == OptionTable().end()) {
      parsed.error = "unknown option " + name;
      return parsed;
    }
    // Every option takes a value, so "--max-rooms" as the last argument is an error.
    if (at + 1 >= arguments.size()) {
      parsed.error = name + " needs a value";
      return parsed;
    }
    // The increment consumes the value, so a value that begins with "--" is taken as the value and
    // not as an option.
    const std::string& value = arguments[++at];
    if (!option->second(value, parsed.options)) {
      parsed.error = "bad value for " + name + ": " + value;
      return parsed;
    }
  }
  // Comparing the two emptinesses is an exclusive or: the error appears only when exactly one of
  // them was given.
  if (parsed.options.tlsCertificate.empty() != parsed.options.tlsKey.empty()) {
    parsed.error = "--tls-cert and --tls-key go together";
  }
  return parsed;
}

std::string RelayPublicIp(const ServerOptions& options) {
  if (!options.publicIp.empty()) return options.publicIp;
  return options.listenHost == "0.0.0.0" ? std::string() : options.listenHost;
}

// The defaults listed here repeat the initializers in ServerOptions and must be changed together
// with them.
const char* ServerUsage() {
  return "usage: quelmar-lobby [--listen A:P] [--relay-port P] [--stun-port P] [--public-ip A]\n"
         "                     [--relay-transport udp|websocket] [--tls-cert F --tls-key F]\n"
         "                     [--protocol TEXT] [--player-timeout-ms N] [--max-rooms N]\n"
         "                     [--max-connections N]\n"
         "Defaults: --listen 0.0.0.0:27880 --relay-port 27881 --stun-port 19302\n"
         "          --relay-transport udp --protocol quelmar-win64-2.1 --player-timeout-ms 20000\n"
         "          --max-rooms 1000 --max-connections 512\n";
}

}  // namespace ps4::server
