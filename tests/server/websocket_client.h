// A bare WebSocket client over a loopback TCP socket (RFC 6455 framing, client frames masked),
// enough to speak to the lobby's relay the way the runtime does and to misbehave on purpose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/server/lobby_process.h"

namespace ps4::server::test {

class WebSocketClient {
 public:
  enum Opcode : uint8_t { kText = 0x1, kBinary = 0x2, kClose = 0x8 };

  struct Frame {
    uint8_t opcode = 0;
    std::vector<uint8_t> payload;
  };

  ~WebSocketClient() {
    if (socket_ >= 0) close(socket_);
  }

  // The HTTP status of the upgrade answer (101 when it worked); 0 when nothing came back.
  int Connect(uint16_t port, const std::string& roomId, const std::string& token) {
    socket_ = ConnectTcp(port);
    if (socket_ < 0) return 0;
    std::string request = "GET /relay?roomId=" + roomId +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!token.empty()) request += "X-Quelmar-Token: " + token + "\r\n";
    request += "\r\n";
    if (!SendAll(request.data(), request.size())) return 0;
    std::string head;
    char byte;
    while (!head.ends_with("\r\n\r\n") && head.size() < 8192 && recv(socket_, &byte, 1, 0) == 1) {
      head += byte;
    }
    return ParseHttpAnswer(head).status;
  }

  bool Send(uint8_t opcode, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame = {static_cast<uint8_t>(0x80 | opcode)};
    size_t size = payload.size();
    if (size < 126) {
      frame.push_back(static_cast<uint8_t>(0x80 | size));
    } else {
      frame.push_back(0x80 | 126);
      frame.push_back(static_cast<uint8_t>(size >> 8));
      frame.push_back(static_cast<uint8_t>(size));
    }
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.insert(frame.end(), mask, mask + 4);
    for (size_t i = 0; i < size; ++i) frame.push_back(payload[i] ^ mask[i % 4]);
    return SendAll(frame.data(), frame.size());
  }

  // The next whole frame; nothing when the connection ended or the receive limit passed.
  std::optional<Frame> Receive() {
    uint8_t head[2];
    if (!ReceiveAll(head, 2)) return std::nullopt;
    Frame frame;
    frame.opcode = head[0] & 0x0F;
    uint64_t size = head[1] & 0x7F;
    if (size >= 126) {
      uint8_t extended[8];
      size_t count = size == 126 ? 2 : 8;
      if (!ReceiveAll(extended, count)) return std::nullopt;
      size = 0;
      for (size_t i = 0; i < count; ++i) size = size << 8 | extended[i];
    }
    frame.payload.resize(size);
    if (size > 0 && !ReceiveAll(frame.payload.data(), size)) return std::nullopt;
    return frame;
  }

  // True when the server ends the connection (a close frame or the end of the stream) before
  // any further data frame arrives.
  bool ClosedByServer() {
    std::optional<Frame> frame = Receive();
    return !frame || frame->opcode == kClose;
  }

 private:
  bool SendAll(const void* data, size_t size) {
    return send(socket_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  bool ReceiveAll(uint8_t* into, size_t size) {
    size_t have = 0;
    while (have < size) {
      ssize_t got = recv(socket_, into + have, size - have, 0);
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

  int socket_ = -1;
};

}  // namespace ps4::server::test
