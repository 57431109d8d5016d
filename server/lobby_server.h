// The network side of quelmar-lobby: HTTP(S) with the WebSocket relay on one port and one Asio
// thread, the UDP relay and STUN on ports and a thread of their own.
#pragma once

#include "server/server_options.h"

namespace ps4::server {

// Binds everything, prints "quelmar-lobby listening http=A:P relay=A:P stun=A:P" (the bound
// ports) to standard output, then serves until SIGTERM or SIGINT. The process's exit code: 0
// after a signal, 1 when something could not be set up.
int RunLobbyServer(const ServerOptions& options);

}  // namespace ps4::server
