// Starts the real quelmar-lobby on 127.0.0.1 with free ports, reads the ports from its listening
// line, and talks to it over loopback: plain HTTP requests and UDP datagrams. Every wait is
// bounded, so a broken server fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime_process.h"

namespace ps4::server::test {

inline const std::string kLobbyBinaryPath = QUELMAR_BIN_DIR + "/quelmar-lobby";
inline const char* const kLobbyBinary = kLobbyBinaryPath.c_str();
inline constexpr const char* kVersionHeader = "X-Quelmar-Version: quelmar-win64-2.1";

struct HttpAnswer {
  int status = 0;  // 0: no complete answer arrived
  std::string headers;
  std::string body;
};

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline void SetTimeouts(int socket, int milliseconds) {
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A TCP connection to 127.0.0.1:port with 5 s send and receive limits; -1 when refused.
inline int ConnectTcp(uint16_t port) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  SetTimeouts(socket, 5000);
  sockaddr_in address = Loopback(port);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// Reads until the peer closes, the limit passes or maxBytes arrived.
inline std::string ReadUntilClosed(int socket, size_t maxBytes = 1 << 20) {
  std::string text;
  char buffer[4096];
  ssize_t length;
  while (text.size() < maxBytes && (length = recv(socket, buffer, sizeof buffer, 0)) > 0) {
    text.append(buffer, static_cast<size_t>(length));
  }
  return text;
}

inline HttpAnswer ParseHttpAnswer(const std::string& raw) {
  HttpAnswer answer;
  size_t split = raw.find("\r\n\r\n");
  if (split == std::string::npos || !raw.starts_with("HTTP/1.1 ")) return answer;
  answer.status = std::atoi(raw.c_str() + 9);
  answer.headers = raw.substr(0, split);
  answer.body = raw.substr(split + 4);
  return answer;
}

// One request on its own connection ("Connection: close"); headers are whole lines without
// their line ends.
inline HttpAnswer HttpRequest(uint16_t port, const std::string& method, const std::string& target,
                              const std::vector<std::string>& headers = {kVersionHeader},
                              const std::string& body = {}) {
  int socket = ConnectTcp(port);
  if (socket < 0) return {};
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  if (!body.empty() || method == "POST") {
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "Connection: close\r\n\r\n" + body;
  HttpAnswer answer;
  if (send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    answer = ParseHttpAnswer(ReadUntilClosed(socket));
  }
  close(socket);
  return answer;
}

inline HttpAnswer PostJson(uint16_t port, const std::string& path, const std::string& body) {
  return HttpRequest(port, "POST", path, {kVersionHeader}, body);
}

// A UDP socket on 127.0.0.1 with a free port and a receive limit.
class UdpClient {
 public:
  explicit UdpClient(int receiveLimitMs = 1000) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    SetTimeouts(socket_, receiveLimitMs);
  }
  ~UdpClient() { close(socket_); }
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  int Descriptor() const { return socket_; }
  uint16_t Port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  void Send(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in address = Loopback(port);
    sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  }
  // The next datagram and the port it came from; nothing once the receive limit passes.
  std::optional<std::vector<uint8_t>> Receive(uint16_t* fromPort = nullptr) const {
    std::vector<uint8_t> buffer(4096);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                            reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(size));
    if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
    return buffer;
  }

 private:
  int socket_ = -1;
};

// quelmar-lobby in the background for the life of the object.
class LobbyProcess {
 public:
  explicit LobbyProcess(std::vector<std::string> extraArguments = {}) {
    arguments_ = {"--listen", "127.0.0.1:0", "--relay-port", "0", "--stun-port", "0"};
    arguments_.insert(arguments_.end(), extraArguments.begin(), extraArguments.end());
    Start();
  }
  ~LobbyProcess() {
    Kill(SIGKILL);
    if (output_ >= 0) close(output_);
  }
  LobbyProcess(const LobbyProcess&) = delete;
  LobbyProcess& operator=(const LobbyProcess&) = delete;

  bool Ready() const { return httpPort != 0; }
  pid_t Pid() const { return pid_; }

  // Asks the server to stop and waits up to 10 s; the exit code, or -1 when it did not exit.
  int Terminate() { return Kill(SIGTERM); }
  // Kills it outright and starts it again with the same arguments (new ports).
  void Restart() {
    Kill(SIGKILL);
    Start();
  }
  std::string Output() const { return ps4::test::ReadDescriptor(output_); }

  uint16_t httpPort = 0;
  uint16_t relayPort = 0;
  uint16_t stunPort = 0;
  std::string listeningLine;

 private:
  void Start() {
    httpPort = relayPort = stunPort = 0;
    if (output_ >= 0) close(output_);
    output_ = memfd_create("quelmar-lobby-output", MFD_CLOEXEC);
    std::vector<std::string> command = {kLobbyBinary};
    command.insert(command.end(), arguments_.begin(), arguments_.end());
    std::vector<std::string> environment = ps4::test::HeadlessEnvironment();
    std::vector<char*> argv = ps4::test::PointersOf(command);
    std::vector<char*> envp = ps4::test::PointersOf(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_, STDERR_FILENO);
    if (posix_spawn(&pid_, kLobbyBinary, &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) AwaitListening();
  }

  void AwaitListening() {
    const std::regex pattern(
        "quelmar-lobby listening http=127\\.0\\.0\\.1:(\\d+) relay=127\\.0\\.0\\.1:(\\d+) "
        "stun=127\\.0\\.0\\.1:(\\d+)");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string output = Output();
      std::smatch match;
      if (std::regex_search(output, match, pattern)) {
        listeningLine = match.str(0);
        httpPort = static_cast<uint16_t>(std::stoi(match.str(1)));
        relayPort = static_cast<uint16_t>(std::stoi(match.str(2)));
        stunPort = static_cast<uint16_t>(std::stoi(match.str(3)));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int Kill(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t reaped = ps4::test::WaitUntil(pid_, deadline, status);
    if (reaped == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
  int output_ = -1;
};

}  // namespace ps4::server::test
