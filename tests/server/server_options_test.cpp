// quelmar-lobby's command line: defaults, each option, and what is refused.
#include "server/server_options.h"

#include <gtest/gtest.h>

namespace ps4::server {
namespace {

// --listen host:port fills both listenHost and httpPort, and port 0 is accepted. RelayPublicIp
// returns --public-ip when one is given, falls back to the listen host otherwise, and is empty for
// 0.0.0.0.
TEST(ServerOptions, DefaultsAndEveryOption) {
  ParsedServerOptions defaults = ParseServerOptions({});
  ASSERT_TRUE(defaults.error.empty());
  EXPECT_EQ(defaults.options.listenHost, "0.0.0.0");
  EXPECT_EQ(defaults.options.httpPort, 27880);
  EXPECT_EQ(defaults.options.relayPort, 27881);
  EXPECT_EQ(defaults.options.stunPort, 19302);
  EXPECT_EQ(defaults.options.relayTransport, "udp");
  EXPECT_EQ(defaults.options.protocol, "quelmar-win64-2.1");
  EXPECT_EQ(defaults.options.playerTimeoutMs, 20000u);
  EXPECT_EQ(RelayPublicIp(defaults.options), "") << "0.0.0.0 is nobody's address";

  // Every option is given once with a value that differs from its default, so each field assertion
  // below shows that the option reached its own field.
  ParsedServerOptions all = ParseServerOptions({"--listen",
                                                "127.0.0.1:0",
                                                "--relay-port",
                                                "0",
                                                "--stun-port",
                                                "65535",
                                                "--public-ip",
                                                "203.0.113.9",
                                                "--relay-transport",
                                                "websocket",
                                                "--tls-cert",
                                                "c.pem",
                                                "--tls-key",
                                                "k.pem",
                                                "--protocol",
                                                "p",
                                                "--player-timeout-ms",
                                                "300",
                                                "--max-rooms",
                                                "5",
                                                "--max-connections",
                                                "7"});
  ASSERT_TRUE(all.error.empty()) << all.error;
  EXPECT_EQ(all.options.listenHost, "127.0.0.1");
  EXPECT_EQ(all.options.httpPort, 0);
  EXPECT_EQ(all.options.relayPort, 0);
  EXPECT_EQ(all.options.stunPort, 65535);
  EXPECT_EQ(RelayPublicIp(all.options), "203.0.113.9");
  EXPECT_EQ(all.options.relayTransport, "websocket");
  EXPECT_EQ(all.options.tlsCertificate, "c.pem");
  EXPECT_EQ(all.options.tlsKey, "k.pem");
  EXPECT_EQ(all.options.protocol, "p");
  EXPECT_EQ(all.options.playerTimeoutMs, 300u);
  EXPECT_EQ(all.options.maxRooms, 5u);
  EXPECT_EQ(all.options.maxConnections, 7u);

  // No --public-ip is given here, so the listen host becomes the relay's address.
  ParsedServerOptions listenOnly = ParseServerOptions({"--listen", "192.0.2.4:1"});
  EXPECT_EQ(RelayPublicIp(listenOnly.options), "192.0.2.4") << "the listen address by default";
}

// Each refused line fails for its own reason. --listen must be a numeric IPv4 address with a port
// no higher than 65535. Ports must be plain non-negative numbers. --public-ip must be an address.
// The transport must be udp or websocket. A certificate without a key is refused. A timeout or
// room cap of 0 is refused. So are unknown options, options missing their value, and an empty
// protocol.
TEST(ServerOptions, RefusedCommandLines) {
  const std::vector<std::vector<std::string>> refused = {
      {"--listen", "localhost:80"}, {"--listen", "127.0.0.1"}, {"--listen", "1.2.3.4:65536"},
      {"--relay-port", "-1"},       {"--stun-port", "12x"},    {"--public-ip", "host.example"},
      {"--relay-transport", "tcp"}, {"--tls-cert", "c.pem"},   {"--player-timeout-ms", "0"},
      {"--max-rooms", "0"},         {"--unknown", "1"},        {"--relay-port"},
      {"--protocol", ""},
  };
  for (const auto& arguments : refused) {
    // Streaming arguments[0] makes a failure name the option that was wrongly accepted.
    EXPECT_FALSE(ParseServerOptions(arguments).error.empty()) << arguments[0];
  }
  // --help is reported through its own flag rather than through error.
  EXPECT_TRUE(ParseServerOptions({"--help"}).help);
}

}  // namespace
}  // namespace ps4::server
