// The STUN service: a Binding Request gets the sender's address back, XOR-mapped; nothing else
// gets an answer. Checked on the function and on the running server.
#include "server/stun.h"

#include <gtest/gtest.h>

#include "tests/server/lobby_process.h"

namespace ps4::server {
namespace {

std::vector<uint8_t> BindingRequest(uint8_t transactionSeed) {
  std::vector<uint8_t> request = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  for (uint8_t i = 0; i < 12; ++i) request.push_back(static_cast<uint8_t>(transactionSeed + i));
  return request;
}

// The mapped address an answer carries, undone from its XOR; nothing when it is not a Binding
// Success for the request.
std::optional<Ipv4Endpoint> MappedAddress(const std::vector<uint8_t>& answer,
                                          const std::vector<uint8_t>& request) {
  if (answer.size() != 32 || answer[0] != 0x01 || answer[1] != 0x01) return std::nullopt;
  if (!std::equal(request.begin() + 4, request.begin() + 20, answer.begin() + 4)) {
    return std::nullopt;
  }
  bool attribute = answer[2] == 0 && answer[3] == 12 && answer[20] == 0x00 && answer[21] == 0x20 &&
                   answer[22] == 0 && answer[23] == 8 && answer[25] == 1;
  if (!attribute) return std::nullopt;
  Ipv4Endpoint endpoint;
  endpoint.port = static_cast<uint16_t>((answer[26] << 8 | answer[27]) ^ 0x2112);
  endpoint.address =
      (static_cast<uint32_t>(answer[28]) << 24 | answer[29] << 16 | answer[30] << 8 | answer[31]) ^
      0x2112A442u;
  return endpoint;
}

TEST(Stun, BindingRequestGetsTheSenderBack) {
  const Ipv4Endpoint senders[] = {{0xC0000201, 54321}, {0x7F000001, 1}, {0xFFFFFFFF, 65535}};
  for (const Ipv4Endpoint& sender : senders) {
    std::vector<uint8_t> request = BindingRequest(static_cast<uint8_t>(sender.port));
    auto answer = StunBindingAnswer(request, sender);
    ASSERT_TRUE(answer);
    EXPECT_EQ(MappedAddress(*answer, request), sender);
  }
}

TEST(Stun, OtherDatagramsGetNothing) {
  std::vector<uint8_t> good = BindingRequest(7);
  std::vector<uint8_t> withAttribute = good;
  withAttribute[3] = 4;
  withAttribute.insert(withAttribute.end(), {0x80, 0x22, 0x00, 0x00});
  EXPECT_TRUE(StunBindingAnswer(withAttribute, {1, 1})) << "attributes of the request are fine";

  std::vector<uint8_t> oddLength = good;
  oddLength[3] = 3;
  oddLength.insert(oddLength.end(), {1, 2, 3});

  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  std::vector<std::vector<uint8_t>> refused = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 19),
      changed(1, 0x11),  // an indication, not a request
      changed(0, 0x01),  // a response
      changed(4, 0x00),  // no magic cookie (RFC 3489)
      changed(3, 4),     // length beyond the datagram
      oddLength,
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_FALSE(StunBindingAnswer(refused[i], {1, 1})) << "case " << i;
  }
}

TEST(Stun, RunningServerAnswersOnItsPort) {
  test::LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  test::UdpClient client;
  std::vector<uint8_t> request = BindingRequest(99);
  std::optional<std::vector<uint8_t>> answer;
  // UDP may drop: a few tries, as a real client makes.
  for (int attempt = 0; attempt < 5 && !answer; ++attempt) {
    client.Send(lobby.stunPort, request);
    answer = client.Receive();
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(MappedAddress(*answer, request), (Ipv4Endpoint{0x7F000001, client.Port()}));
}

}  // namespace
}  // namespace ps4::server
