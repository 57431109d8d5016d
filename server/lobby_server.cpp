#include "server/lobby_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>

#include "runtime/log.h"
#include "server/lobby_api.h"
#include "server/room_status.h"
#include "server/room_store_memory.h"
#include "server/short_turns.h"
#include "server/stun.h"
#include "server/udp_relay.h"

namespace ps4::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr size_t kMaxBodyBytes = 16 * 1024;
constexpr size_t kMaxHeaderBytes = 8 * 1024;
constexpr size_t kMaxRelayMessageBytes = 2048;
constexpr size_t kMaxQueuedRelayMessages = 256;
constexpr size_t kDatagramsPerBatch = 64;
constexpr int kDatagramBufferBytes = 4 << 20;
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr auto kSweepInterval = std::chrono::seconds(1);
constexpr char kRelayPath[] = "/relay";

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One player's end of the WebSocket relay, whatever stream it runs on.
class RelayPeer {
 public:
  virtual ~RelayPeer() = default;
  virtual void Send(std::vector<uint8_t> message) = 0;
  virtual void Close() = 0;
};

// The live WebSocket connections of each room, one per role; a newer one replaces the older.
class WebSocketRelays {
 public:
  void Attach(const std::string& roomId, Role role, const std::shared_ptr<RelayPeer>& peer) {
    std::shared_ptr<RelayPeer> previous = rooms_[roomId][Index(role)].lock();
    rooms_[roomId][Index(role)] = peer;
    // Closed after the seat changed hands, so that its detaching leaves the new one in place.
    if (previous) previous->Close();
  }
  void Detach(const std::string& roomId, Role role, const RelayPeer* peer) {
    auto room = rooms_.find(roomId);
    if (room == rooms_.end()) return;
    if (room->second[Index(role)].lock().get() == peer) room->second[Index(role)].reset();
    if (room->second[0].expired() && room->second[1].expired()) rooms_.erase(room);
  }
  std::shared_ptr<RelayPeer> Peer(const std::string& roomId, Role role) {
    auto room = rooms_.find(roomId);
    return room == rooms_.end() ? nullptr : room->second[Index(role)].lock();
  }
  void Forget(const std::string& roomId) {
    auto room = rooms_.find(roomId);
    if (room == rooms_.end()) return;
    std::array<std::weak_ptr<RelayPeer>, 2> seats = room->second;
    rooms_.erase(room);
    for (auto& seat : seats) {
      if (auto peer = seat.lock()) peer->Close();
    }
  }

 private:
  static size_t Index(Role role) { return role == Role::Host ? 0 : 1; }
  std::map<std::string, std::array<std::weak_ptr<RelayPeer>, 2>> rooms_;
};

struct ServerState {
  explicit ServerState(const ServerOptions& serverOptions)
      : options(serverOptions),
        store({serverOptions.playerTimeoutMs, serverOptions.maxRooms}),
        context{store,
                serverOptions.protocol,
                {serverOptions.relayTransport, RelayPublicIp(serverOptions), 0}},
        udpRelay(store) {}

  asio::io_context io{1};
  const ServerOptions& options;
  InMemoryRoomStore store;
  LobbyContext context;
  // The UDP relay and STUN run on threads of their own, so that relayed packets never wait
  // behind HTTP requests; the relay's sessions are touched only on its thread, which forgets
  // the sessions of ended rooms handed over here before it reads its next datagram.
  UdpRelay udpRelay;
  std::mutex endedSessionsLock;
  std::vector<uint64_t> endedSessions;
  // Set with the list, under its lock: the relay thread takes the lock only when there is work.
  std::atomic<bool> sessionsEnded{false};
  WebSocketRelays webSockets;
  std::optional<asio::ssl::context> tls;
  size_t connections = 0;
};

Role OtherRole(Role role) {
  return role == Role::Host ? Role::Guest : Role::Host;
}

template <class Stream>
class WebSocketSession final : public RelayPeer,
                               public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  WebSocketSession(ServerState& state, Stream&& stream, std::string roomId, Role role)
      : state_(state), socket_(std::move(stream)), roomId_(std::move(roomId)), role_(role) {}

  void Accept(http::request<http::string_body> request) {
    beast::get_lowest_layer(socket_).expires_never();
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.read_message_max(kMaxRelayMessageBytes);
    socket_.binary(true);
    socket_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (error) return;
      self->state_.webSockets.Attach(self->roomId_, self->role_, self);
      self->Read();
    });
  }

  void Send(std::vector<uint8_t> message) override {
    if (closing_) return;
    // A reader that cannot keep up would hold ever more memory: it loses its connection.
    if (outgoing_.size() >= kMaxQueuedRelayMessages) return Close();
    outgoing_.push_back(std::move(message));
    if (outgoing_.size() == 1) Write();
  }

  void Close() override {
    if (closing_) return;
    closing_ = true;
    state_.webSockets.Detach(roomId_, role_, this);
    socket_.async_close(websocket::close_code::policy_error,
                        [self = this->shared_from_this()](beast::error_code) {});
  }

 private:
  void Read() {
    socket_.async_read(incoming_, [self = this->shared_from_this()](
                                      beast::error_code error, size_t) { self->OnRead(error); });
  }

  void OnRead(beast::error_code error) {
    if (error) {
      state_.webSockets.Detach(roomId_, role_, this);
      return;
    }
    if (!socket_.got_binary()) return Close();
    auto data = incoming_.data();
    const auto* bytes = static_cast<const uint8_t*>(data.data());
    if (auto peer = state_.webSockets.Peer(roomId_, OtherRole(role_))) {
      peer->Send(std::vector<uint8_t>(bytes, bytes + data.size()));
    }
    incoming_.consume(incoming_.size());
    if (!closing_) Read();
  }

  void Write() {
    socket_.async_write(asio::buffer(outgoing_.front()),
                        [self = this->shared_from_this()](beast::error_code error, size_t) {
                          if (error) return self->Close();
                          self->outgoing_.pop_front();
                          if (!self->outgoing_.empty() && !self->closing_) self->Write();
                        });
  }

  ServerState& state_;
  websocket::stream<Stream> socket_;
  std::string roomId_;
  Role role_;
  beast::flat_buffer incoming_;
  std::deque<std::vector<uint8_t>> outgoing_;
  bool closing_ = false;
};

// A JSON answer as it goes out. Its text is put together here rather than by Beast's
// serializer, whose walk over its chain of buffer views cost more than the rest of writing a
// heartbeat's answer; the bytes are those Beast writes for the same message.
struct JsonAnswer {
  std::string text;
  bool last = false;  // the connection ends after it
};

JsonAnswer JsonResponse(unsigned status, const std::string& body, unsigned version,
                        bool keepAlive) {
  JsonAnswer answer{{}, !keepAlive};
  std::string& text = answer.text;
  text.reserve(192 + body.size());
  text += "HTTP/";
  text += static_cast<char>('0' + version / 10);
  text += '.';
  text += static_cast<char>('0' + version % 10);
  text += ' ';
  text += std::to_string(status);
  text += ' ';
  beast::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  text.append(reason.data(), reason.size());
  text +=
      "\r\nServer: quelmar-lobby\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n";
  // HTTP/1.1 stays open unless told otherwise, HTTP/1.0 closes unless told otherwise.
  if (version >= 11 && !keepAlive) text += "Connection: close\r\n";
  if (version < 11 && keepAlive) text += "Connection: keep-alive\r\n";
  text += "Content-Length: ";
  text += std::to_string(body.size());
  text += "\r\n\r\n";
  text += body;
  return answer;
}

std::string HeaderText(const http::request<http::string_body>& request, const char* name) {
  auto found = request.find(name);
  return found == request.end() ? std::string() : std::string(found->value());
}

template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(ServerState& state, Stream&& stream, std::string source)
      : state_(state), stream_(std::move(stream)), source_(std::move(source)) {
    ++state_.connections;
  }
  ~HttpSession() { --state_.connections; }

  void Start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      Read();
    } else {
      SendPromptly();
      beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->Read();
                              });
    }
  }

 private:
  void Read() {
    requestWhole_ = false;
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    // A client that sends half a request only holds its own connection, and only this long.
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, size_t) {
                       self->OnRead(error);
                     });
  }

  void OnRead(beast::error_code error) {
    if (error == http::error::end_of_stream) return Finish();
    if (error == http::error::body_limit) {
      return Reply(JsonResponse(413, ErrorJson("Request body too large."), 11, false));
    }
    if (error == beast::error::timeout || error == asio::error::operation_aborted) return;
    if (error) return Reply(JsonResponse(400, ErrorJson("Bad request."), 11, false));

    requestWhole_ = true;
    http::request<http::string_body> request = parser_->release();
    std::string target(request.target());
    if (websocket::is_upgrade(request) && target.substr(0, target.find('?')) == kRelayPath) {
      return Upgrade(std::move(request), target);
    }
    ApiRequest api{std::string(request.method_string()), target, std::nullopt, request.body(),
                   source_};
    if (request.find("X-Quelmar-Version") != request.end()) {
      api.protocol = HeaderText(request, "X-Quelmar-Version");
    }
    ApiResponse answer = HandleApiRequest(api, state_.context, NowMs());
    Reply(JsonResponse(answer.status, answer.body, request.version(), request.keep_alive()));
  }

  void Upgrade(http::request<http::string_body> request, const std::string& target) {
    std::string query =
        target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1);
    std::string roomId = QueryValue(query, "roomId").value_or("");
    std::optional<RelaySeat> seat =
        AdmitRelaySeat(state_.store, roomId, HeaderText(request, "X-Quelmar-Token"), NowMs());
    if (!seat) {
      return Reply(JsonResponse(403, ErrorJson("Relay is open to the players of a running match."),
                                request.version(), false));
    }
    SendPromptly();
    auto relay =
        std::make_shared<WebSocketSession<Stream>>(state_, std::move(stream_), roomId, seat->role);
    relay->Accept(std::move(request));
  }

  void Reply(JsonAnswer answer) {
    answer_ = std::move(answer);
    if (answer_.last) {
      HoldUntilFinish();
    } else {
      SendPromptly();
    }
    asio::async_write(stream_, asio::buffer(answer_.text),
                      [self = this->shared_from_this()](beast::error_code error, size_t) {
                        if (error) return;
                        if (self->answer_.last) return self->Finish();
                        self->Read();
                      });
  }

  // What is written on a connection that stays open (answers, the secure handshake, relayed
  // messages) is whole when written; none of it should wait for the client's acknowledgement of
  // what went before. A last answer waits for the close instead.
  void SendPromptly() {
    if (prompt_) return;
    prompt_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ignored);
  }

  // The last answer and the end of the connection leave in one segment: the client, who reads
  // until the connection closes, then wakes once instead of once for each (the end goes out at
  // the latest when Finish shuts the sending side, which sends what is held).
  void HoldUntilFinish() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      int on = 1;
      setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
  }

  // Ends the connection after the last answer. A client that sent one whole request and
  // nothing after it is done: closing at once sends the held answer with the end, and costs no
  // further wake. Otherwise the rest of what the client sends is read and dropped until it
  // closes (or the time limit passes): closing with unread bytes would reset the connection and
  // could destroy the answer before the client reads it.
  void Finish() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      if (requestWhole_ && buffer_.size() == 0 && NothingUnread()) return stream_.close();
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_.expires_after(kRequestTimeout);
      Discard();
    } else {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    }
  }

  bool NothingUnread() {
    char byte;
    ssize_t length = recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return length == 0 || (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }

  void Discard() {
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = this->shared_from_this()](beast::error_code error, size_t) {
                              if (!error) self->Discard();
                            });
  }

  ServerState& state_;
  Stream stream_;
  std::string source_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  JsonAnswer answer_;
  bool requestWhole_ = false;
  bool prompt_ = false;
};

// One UDP port, served by a thread of its own that sleeps in the kernel's receive call: a wake
// costs one call to read what has arrived and one to send the answers, with no event loop in
// between to wait on and re-arm. Datagrams are read with the address they reached (IP_PKTINFO)
// so that every answer leaves from that address even when the port is bound to 0.0.0.0.
class DatagramPort {
 public:
  using Handler =
      std::function<void(std::span<const uint8_t>, const UdpPath&, std::vector<OutgoingDatagram>&)>;

  explicit DatagramPort(Handler handler) : handler_(std::move(handler)) {}
  ~DatagramPort() {
    if (socket_ >= 0) close(socket_);
  }
  DatagramPort(const DatagramPort&) = delete;
  DatagramPort& operator=(const DatagramPort&) = delete;

  bool Open(const std::string& host, uint16_t port, std::string& error) {
    beast::error_code code;
    asio::ip::address_v4 address = asio::ip::make_address_v4(host, code);
    if (!code && !Bind(address.to_uint(), port)) {
      code.assign(errno, boost::system::system_category());
    }
    if (code) error = code.message();
    return !code;
  }

  uint16_t Port() const {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
  }

  // Reads and answers until Stop.
  void Serve() {
    while (!stopping_) ServeBatch();
  }

  // Callable from any thread. Shutting the socket's receiving side wakes a thread asleep in the
  // receive call and makes every later one return at once, so the flag is seen promptly.
  void Stop() {
    stopping_ = true;
    shutdown(socket_, SHUT_RD);
  }

 private:
  // One datagram's room in a batch: its bytes, its address and the control message that names
  // our address it reached (received) or leaves from (sent).
  struct Slot {
    sockaddr_in address{};
    iovec vector{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  };

  // False, with errno set, when a step fails.
  bool Bind(uint32_t address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    int on = 1;
    // Room for the bursts that arrive while the thread waits for a processor.
    int bufferBytes = kDatagramBufferBytes;
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return socket_ >= 0 && setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0 &&
           bind(socket_, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0 &&
           setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes) == 0 &&
           setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes) == 0;
  }

  // Waits for a datagram, then reads it with whatever else has arrived (up to a batch) and
  // answers them all, one call each way: a burst of relayed packets costs two system calls a
  // batch instead of two a packet.
  void ServeBatch() {
    std::array<mmsghdr, kDatagramsPerBatch> messages{};
    for (size_t i = 0; i < kDatagramsPerBatch; ++i) {
      Slot& slot = received_[i];
      slot.vector = {receiveBuffer_.data() + i * kDatagramBytes, kDatagramBytes};
      messages[i].msg_hdr = MessageOf(slot);
    }
    int count = recvmmsg(socket_, messages.data(), kDatagramsPerBatch, MSG_WAITFORONE, nullptr);
    for (int i = 0; i < count; ++i) {
      // Cut to the buffer, it is no longer what was sent.
      if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
      const uint8_t* bytes = static_cast<const uint8_t*>(received_[i].vector.iov_base);
      handler_(std::span<const uint8_t>(bytes, messages[i].msg_len), PathOf(messages[i].msg_hdr),
               outgoing_);
    }
    SendAll();
  }

  static msghdr MessageOf(Slot& slot) {
    msghdr message{};
    message.msg_name = &slot.address;
    message.msg_namelen = sizeof slot.address;
    message.msg_iov = &slot.vector;
    message.msg_iovlen = 1;
    message.msg_control = slot.control;
    message.msg_controllen = sizeof slot.control;
    return message;
  }

  static UdpPath PathOf(msghdr& message) {
    const sockaddr_in& from = *static_cast<const sockaddr_in*>(message.msg_name);
    UdpPath path{{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, 0};
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        path.local = ntohl(info.ipi_addr.s_addr);
      }
    }
    return path;
  }

  // The batch's slots and headers keep their storage from batch to batch.
  void SendAll() {
    sentSlots_.resize(outgoing_.size());
    sentMessages_.resize(outgoing_.size());
    for (size_t i = 0; i < outgoing_.size(); ++i) {
      const OutgoingDatagram& datagram = outgoing_[i];
      Slot& slot = sentSlots_[i];
      slot = Slot{};
      slot.address.sin_family = AF_INET;
      slot.address.sin_addr.s_addr = htonl(datagram.path.peer.address);
      slot.address.sin_port = htons(datagram.path.peer.port);
      slot.vector = {const_cast<uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
      sentMessages_[i].msg_hdr = MessageOf(slot);
      cmsghdr* header = CMSG_FIRSTHDR(&sentMessages_[i].msg_hdr);
      header->cmsg_level = IPPROTO_IP;
      header->cmsg_type = IP_PKTINFO;
      header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
      in_pktinfo info{};
      info.ipi_spec_dst.s_addr = htonl(datagram.path.local);
      std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    // A datagram the kernel refuses (a full send buffer) is dropped, as the network may drop
    // it: the sender retries. The rest still go.
    for (size_t at = 0; at < sentMessages_.size();) {
      int sent =
          sendmmsg(socket_, sentMessages_.data() + at,
                   static_cast<unsigned>(sentMessages_.size() - at), MSG_DONTWAIT | MSG_NOSIGNAL);
      at += sent > 0 ? static_cast<size_t>(sent) : 1;
    }
    outgoing_.clear();
  }

  static constexpr size_t kDatagramBytes = kMaxRelayMessageBytes + 64;

  int socket_ = -1;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::vector<uint8_t> receiveBuffer_ = std::vector<uint8_t>(kDatagramsPerBatch * kDatagramBytes);
  std::array<Slot, kDatagramsPerBatch> received_;
  std::vector<OutgoingDatagram> outgoing_;
  std::vector<Slot> sentSlots_;
  std::vector<mmsghdr> sentMessages_;
};

class LobbyServer {
 public:
  explicit LobbyServer(const ServerOptions& options)
      : state_(options),
        acceptor_(state_.io),
        signals_(state_.io, SIGTERM, SIGINT),
        sweepTimer_(state_.io),
        relayPort_([this](std::span<const uint8_t> datagram, const UdpPath& from,
                          std::vector<OutgoingDatagram>& out) {
          ForgetEndedSessions();
          state_.udpRelay.Receive(datagram, from, NowMs(), out);
        }),
        stunPort_([](std::span<const uint8_t> datagram, const UdpPath& from,
                     std::vector<OutgoingDatagram>& out) {
          if (auto answer = StunBindingAnswer(datagram, from.peer)) out.push_back({from, *answer});
        }) {}

  bool Open(std::string& error) {
    const ServerOptions& options = state_.options;
    if (!options.tlsCertificate.empty() && !OpenTls(error)) return false;
    if (!Listen(error)) return false;
    if (!relayPort_.Open(options.listenHost, options.relayPort, error)) {
      error = "cannot bind the relay port: " + error;
      return false;
    }
    if (!stunPort_.Open(options.listenHost, options.stunPort, error)) {
      error = "cannot bind the STUN port: " + error;
      return false;
    }
    state_.context.relay.udpPort = relayPort_.Port();
    return true;
  }

  void Run() {
    const std::string& host = state_.options.listenHost;
    std::printf("quelmar-lobby listening http=%s:%u relay=%s:%u stun=%s:%u\n", host.c_str(),
                acceptor_.local_endpoint().port(), host.c_str(), relayPort_.Port(), host.c_str(),
                stunPort_.Port());
    std::fflush(stdout);
    signals_.async_wait([this](beast::error_code, int) { state_.io.stop(); });
    Accept();
    AskForShortTurns();
    std::thread relay(ServeWithShortTurns, std::ref(relayPort_));
    std::thread stun(ServeWithShortTurns, std::ref(stunPort_));
    ScheduleSweep();
    state_.io.run();
    relayPort_.Stop();
    stunPort_.Stop();
    relay.join();
    stun.join();
  }

 private:
  static void ServeWithShortTurns(DatagramPort& port) {
    AskForShortTurns();
    port.Serve();
  }

  void ForgetEndedSessions() {
    if (!state_.sessionsEnded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(state_.endedSessionsLock);
    for (uint64_t sessionId : state_.endedSessions) state_.udpRelay.Forget(sessionId);
    state_.endedSessions.clear();
    state_.sessionsEnded.store(false, std::memory_order_release);
  }

  bool OpenTls(std::string& error) {
    state_.tls.emplace(asio::ssl::context::tls_server);
    beast::error_code code;
    state_.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                asio::ssl::context::no_tlsv1_1,
                            code);
    if (!code) state_.tls->use_certificate_chain_file(state_.options.tlsCertificate, code);
    if (!code)
      state_.tls->use_private_key_file(state_.options.tlsKey, asio::ssl::context::pem, code);
    if (code) error = "cannot load the TLS certificate or key: " + code.message();
    return !code;
  }

  bool Listen(std::string& error) {
    beast::error_code code;
    tcp::endpoint endpoint(asio::ip::make_address_v4(state_.options.listenHost, code),
                           state_.options.httpPort);
    if (!code) acceptor_.open(endpoint.protocol(), code);
    if (!code) acceptor_.set_option(asio::socket_base::reuse_address(true), code);
    if (!code) acceptor_.bind(endpoint, code);
    if (!code) acceptor_.listen(asio::socket_base::max_listen_connections, code);
    // A connection is handed over once its first bytes are there, so the first read finds the
    // request instead of waiting for it; a client that sends nothing costs no wake. Only a
    // saving: the server works the same where the system lacks it.
    int deferSeconds = static_cast<int>(kRequestTimeout.count());
    if (!code) {
      setsockopt(acceptor_.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds,
                 sizeof deferSeconds);
    }
    if (code) error = "cannot listen on " + state_.options.listenHost + ": " + code.message();
    return !code;
  }

  void Accept() {
    // The accept call itself names the peer.
    acceptor_.async_accept(state_.io, peer_, [this](beast::error_code error, tcp::socket socket) {
      if (!error) Serve(std::move(socket), peer_);
      Accept();
    });
  }

  void Serve(tcp::socket socket, const tcp::endpoint& peer) {
    if (state_.connections >= state_.options.maxConnections) return;
    std::string source = peer.address().to_string();
    if (state_.tls) {
      using Stream = beast::ssl_stream<beast::tcp_stream>;
      std::make_shared<HttpSession<Stream>>(state_, Stream(std::move(socket), *state_.tls), source)
          ->Start();
    } else {
      std::make_shared<HttpSession<beast::tcp_stream>>(state_, beast::tcp_stream(std::move(socket)),
                                                       source)
          ->Start();
    }
  }

  void ScheduleSweep() {
    sweepTimer_.expires_after(kSweepInterval);
    sweepTimer_.async_wait([this](beast::error_code error) {
      if (error) return;
      uint64_t now = NowMs();
      for (const Room& room : state_.store.Sweep(now)) {
        if (room.session.sessionId != 0) {
          std::lock_guard<std::mutex> guard(state_.endedSessionsLock);
          state_.endedSessions.push_back(room.session.sessionId);
          state_.sessionsEnded.store(true, std::memory_order_release);
        }
        state_.webSockets.Forget(room.id);
      }
      state_.context.codeAttempts.Prune(now);
      ScheduleSweep();
    });
  }

  ServerState state_;
  tcp::acceptor acceptor_;
  tcp::endpoint peer_;
  asio::signal_set signals_;
  asio::steady_timer sweepTimer_;
  DatagramPort relayPort_;
  DatagramPort stunPort_;
};

}  // namespace

int RunLobbyServer(const ServerOptions& options) {
  // The server lives until the process ends: its sessions are not torn down one by one on the
  // way out, which would only slow the stop and touch state that is already gone.
  LobbyServer* server = new LobbyServer(options);
  std::string error;
  if (!server->Open(error)) {
    std::fprintf(stderr, "quelmar-lobby: %s\n", error.c_str());
    return 1;
  }
  server->Run();
  std::fflush(stdout);
  return 0;
}

}  // namespace ps4::server
