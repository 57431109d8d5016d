// The WebSocket relay of the running server: who may open it, what passes, what closes it.
#include <gtest/gtest.h>

#include "tests/server/lobby_match.h"
#include "tests/server/websocket_client.h"

namespace ps4::server::test {
namespace {

// Byte i is seed + 7·i, wrapping at 256. For example, seed 3 gives 3, 10, 17, …. A payload that
// arrives shifted, cut or reordered therefore fails the equality checks below.
std::vector<uint8_t> Message(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Each test starts its own server process with one match already started. SetUp stops the test if
// the server never reports ready or the started match comes back with an empty session key.
class LobbyServerWebSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lobby_.Ready()) << lobby_.Output();
    match_ = StartLiveMatch(lobby_.httpPort);
    ASSERT_FALSE(match_.sessionKey.empty());
  }
  LobbyProcess lobby_;
  LiveMatch match_;
};

// Only match_'s room id paired with one of match_'s two tokens is upgraded. The second room is
// seated but never started, so its tokens and id are real yet still refused. The 32-character 'f'
// token and '0' id belong to nobody.
TEST_F(LobbyServerWebSocket, OnlyPlayersOfARunningMatchAreUpgraded) {
  LiveMatch waiting = SeatTwoPlayers(lobby_.httpPort);
  struct Case {
    const char* what;
    std::string roomId;
    std::string token;
    int status;
  } cases[] = {
      {"no token", match_.roomId, "", 403},
      {"foreign token", match_.roomId, std::string(32, 'f'), 403},
      {"token of another room", match_.roomId, waiting.hostToken, 403},
      {"room not in a match", waiting.roomId, waiting.hostToken, 403},
      {"unknown room", std::string(32, '0'), match_.hostToken, 403},
      {"host", match_.roomId, match_.hostToken, 101},
      {"guest", match_.roomId, match_.guestToken, 101},
  };
  // A fresh client per case keeps a refused handshake from affecting the next case.
  for (const Case& test : cases) {
    WebSocketClient client;
    EXPECT_EQ(client.Connect(lobby_.httpPort, test.roomId, test.token), test.status) << test.what;
  }
}

TEST_F(LobbyServerWebSocket, BinaryMessagesPassUnchangedBothWays) {
  WebSocketClient host, guest;
  ASSERT_EQ(host.Connect(lobby_.httpPort, match_.roomId, match_.hostToken), 101);
  ASSERT_EQ(guest.Connect(lobby_.httpPort, match_.roomId, match_.guestToken), 101);
  struct Case {
    WebSocketClient* from;
    WebSocketClient* to;
    size_t size;
  } cases[] = {
      {&host, &guest, 1}, {&guest, &host, 156}, {&host, &guest, 2048}, {&guest, &host, 2048}};
  // The second connection may still be registering when the first message arrives: the first
  // exchange is retried a bounded number of times.
  bool delivered = false;
  // Up to 20 one-byte probes are sent until the guest sees 0xAB. The cases below assume both
  // connections are already registered, so they skip this retry.
  for (int attempt = 0; attempt < 20 && !delivered; ++attempt) {
    ASSERT_TRUE(host.Send(WebSocketClient::kBinary, {0xAB}));
    std::optional<WebSocketClient::Frame> probe = guest.Receive();
    delivered = probe && probe->payload == std::vector<uint8_t>{0xAB};
  }
  ASSERT_TRUE(delivered);
  for (const Case& test : cases) {
    // The seed is the size cut to a byte: 1 stays 1, 156 stays 156, and 2048 becomes 0. Both
    // 2048-byte cases therefore send identical bytes.
    std::vector<uint8_t> message = Message(test.size, static_cast<uint8_t>(test.size));
    ASSERT_TRUE(test.from->Send(WebSocketClient::kBinary, message));
    std::optional<WebSocketClient::Frame> got = test.to->Receive();
    ASSERT_TRUE(got) << test.size;
    EXPECT_EQ(got->opcode, WebSocketClient::kBinary);
    EXPECT_EQ(got->payload, message) << test.size;
  }
}

// The text frame has 4 bytes. The binary frame has 2049 bytes, one more than the largest size the
// previous test sees pass. Each case opens a new connection because the old one is expected to be
// closed.
TEST_F(LobbyServerWebSocket, TextAndOversizedMessagesCloseTheConnection) {
  struct Case {
    uint8_t opcode;
    size_t size;
  } cases[] = {{WebSocketClient::kText, 4}, {WebSocketClient::kBinary, 2049}};
  for (const Case& test : cases) {
    WebSocketClient client;
    ASSERT_EQ(client.Connect(lobby_.httpPort, match_.roomId, match_.hostToken), 101);
    ASSERT_TRUE(client.Send(test.opcode, Message(test.size, 1)));
    EXPECT_TRUE(client.ClosedByServer()) << "opcode " << int(test.opcode) << " size " << test.size;
  }
}

// A second upgrade with the same host token is accepted and the first connection is closed. The
// guest's messages must then reach the second connection. The delivery is retried because the new
// connection may still be registering.
TEST_F(LobbyServerWebSocket, NewConnectionReplacesTheOld) {
  WebSocketClient first, second, guest;
  ASSERT_EQ(first.Connect(lobby_.httpPort, match_.roomId, match_.hostToken), 101);
  ASSERT_EQ(guest.Connect(lobby_.httpPort, match_.roomId, match_.guestToken), 101);
  ASSERT_EQ(second.Connect(lobby_.httpPort, match_.roomId, match_.hostToken), 101);
  EXPECT_TRUE(first.ClosedByServer());
  bool delivered = false;
  for (int attempt = 0; attempt < 20 && !delivered; ++attempt) {
    ASSERT_TRUE(guest.Send(WebSocketClient::kBinary, {7, 7}));
    std::optional<WebSocketClient::Frame> got = second.Receive();
    delivered = got && got->payload == std::vector<uint8_t>{7, 7};
  }
  EXPECT_TRUE(delivered);
}

// 6000 messages of 2048 bytes is about 12 MB. The send loop stops at the first failed send, since
// the server may already have cut the host off or stopped reading.
TEST_F(LobbyServerWebSocket, AReaderThatFallsBehindIsClosed) {
  WebSocketClient host, guest;
  ASSERT_EQ(host.Connect(lobby_.httpPort, match_.roomId, match_.hostToken), 101);
  ASSERT_EQ(guest.Connect(lobby_.httpPort, match_.roomId, match_.guestToken), 101);
  // The guest reads nothing while the host sends far more than the socket buffers and the
  // server's 256-message queue hold together.
  const int kMessages = 6000;
  std::vector<uint8_t> message = Message(2048, 3);
  for (int sent = 0; sent < kMessages; ++sent) {
    if (!host.Send(WebSocketClient::kBinary, message)) break;
  }
  int received = 0;
  bool closed = false;
  // The loop ends when Receive gives nothing or a close frame arrives. Only data frames are
  // counted, because received grows by !closed, which is 1 only when the frame was not the end.
  while (received < kMessages && !closed) {
    std::optional<WebSocketClient::Frame> frame = guest.Receive();
    closed = !frame || frame->opcode == WebSocketClient::kClose;
    received += !closed;
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(received, kMessages);
}

}  // namespace
}  // namespace ps4::server::test
