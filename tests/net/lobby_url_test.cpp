// The server URL rule: what passes, the port each scheme implies, and that a refused URL leaves
// the defaults in place and reaches no server.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "http_fixture.h"
#include "net/lobby_client.h"

namespace ps4::net {
namespace {

TEST(LobbyUrl, AcceptedUrls) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"http://lobby.example.com", false, "lobby.example.com", 80},
      {"https://lobby.example.com", true, "lobby.example.com", 443},
      {"http://127.0.0.1:27880/", false, "127.0.0.1", 27880},
      {"https://lobby.example.com:8443", true, "lobby.example.com", 8443},
      {"http://[::1]:9000", false, "[::1]", 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LobbyEndpoint endpoint = ParseLobbyEndpoint(c.url);
    EXPECT_TRUE(endpoint.valid);
    EXPECT_EQ(endpoint.secure, c.secure);
    EXPECT_EQ(endpoint.host, c.host);
    EXPECT_EQ(endpoint.port, c.port);
  }
}

TEST(LobbyUrl, RefusedUrlsKeepTheDefaults) {
  const char* refused[] = {
      "http://lobby.example.com/api",
      "http://lobby.example.com/?x=1",
      "http://lobby.example.com?x=1",
      "http://lobby.example.com/#top",
      "http://user@lobby.example.com",
      "http://user:secret@lobby.example.com",
      "ftp://lobby.example.com",
      "ws://lobby.example.com",
      "lobby.example.com:80",
      "//lobby.example.com",
      "http://",
      "http://:8080",
      "http://lobby.example.com:99999",
      "",
      "http://lobby example.com",
  };
  for (const char* url : refused) {
    LobbyEndpoint endpoint = ParseLobbyEndpoint(url);
    EXPECT_FALSE(endpoint.valid) << url;
    EXPECT_FALSE(endpoint.secure) << url;
    EXPECT_EQ(endpoint.host, "127.0.0.1") << url;
    EXPECT_EQ(endpoint.port, 27880) << url;
  }
}

// The refused request comes first: had it connected, the fixture would record it before the
// good one, whose request must be the only one there.
TEST(LobbyUrl, ARefusedUrlConnectsNowhere) {
  test::HttpFixture server({test::HttpReply(200, "{}")});
  SetSettingsLobbyUrl(server.Url() + "/api");
  LobbyResponse refused = SendLobbyRequest("GET", "/api/rooms?available=1", "");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Server URL must be http://host:port or https://host (without a path).");
  EXPECT_EQ(refused.status, 0u);

  SetSettingsLobbyUrl(server.Url());
  LobbyResponse accepted = SendLobbyRequest("GET", "/api/rooms?available=0", "");
  EXPECT_TRUE(accepted.ok) << accepted.error;
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /api/rooms?available=0 ")) << requests[0];
  SetSettingsLobbyUrl(DefaultSettings().lobbyServerUrl);
}

}  // namespace
}  // namespace ps4::net
