// A loopback HTTP server for the lobby client's tests: it records every raw request and answers
// each connection with the next reply of its script (the last one repeats). Everything it does
// is bounded in time, so a client that misbehaves fails its test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ps4::test {

struct ScriptedReply {
  std::string bytes;    // written as they stand, then the connection closes
  bool silent = false;  // say nothing and hold the connection until the client gives up
  int delayMs = 0;      // wait this long after the request before answering
};

// A complete response with a length.
inline ScriptedReply HttpReply(int status, const std::string& body,
                               const std::string& extraHeaders = "") {
  return {"HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body};
}

// A chunked response, one chunk per part.
inline ScriptedReply ChunkedReply(int status, const std::vector<std::string>& parts) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) +
                      " Scripted\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  char size[32];
  for (const std::string& part : parts) {
    snprintf(size, sizeof size, "%zx\r\n", part.size());
    bytes += size + part + "\r\n";
  }
  return {bytes + "0\r\n\r\n"};
}

// A loopback port where nothing listens (the kernel refuses connections to it).
inline uint16_t ClosedLoopbackPort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

class HttpFixture {
 public:
  explicit HttpFixture(std::vector<ScriptedReply> script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpFixture() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  uint16_t port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kConnectionLimit = std::chrono::seconds(20);

  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request = ReadRequest(client);
      size_t index = 0;
      {
        std::lock_guard<std::mutex> guard(lock_);
        index = std::min(requests_.size(), script_.size() - 1);
        requests_.push_back(request);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(script_[index].delayMs));
      if (script_[index].silent) {
        WaitForClose(client);
      } else {
        WriteAll(client, script_[index].bytes);
      }
      close(client);
    }
  }

  // Until the headers and the body their Content-Length announces are in, or time runs out.
  std::string ReadRequest(int client) {
    std::string request;
    auto deadline = Clock::now() + kConnectionLimit;
    char buffer[65536];
    while (!stop_ && Clock::now() < deadline && !Complete(request)) {
      pollfd waiting{client, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    return request;
  }

  static bool Complete(const std::string& request) {
    size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string headers = request.substr(0, end);
    std::transform(headers.begin(), headers.end(), headers.begin(), ::tolower);
    size_t length = headers.find("\r\ncontent-length:");
    size_t body = length == std::string::npos ? 0 : std::stoul(headers.substr(length + 17));
    return request.size() >= end + 4 + body;
  }

  void WriteAll(int client, const std::string& bytes) {
    auto deadline = Clock::now() + kConnectionLimit;
    for (size_t sent = 0; sent < bytes.size() && !stop_ && Clock::now() < deadline;) {
      pollfd waiting{client, POLLOUT, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      ssize_t wrote = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<size_t>(wrote);
    }
  }

  void WaitForClose(int client) {
    auto deadline = Clock::now() + kConnectionLimit;
    char byte;
    while (!stop_ && Clock::now() < deadline) {
      pollfd waiting{client, POLLIN, 0};
      if (poll(&waiting, 1, 50) > 0 && recv(client, &byte, 1, 0) <= 0) return;
    }
  }

  std::vector<ScriptedReply> script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace ps4::test
