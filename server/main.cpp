// quelmar-lobby: the lobby and relay server players can run themselves.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/log.h"
#include "server/lobby_server.h"
#include "server/server_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ps4::server::ParsedServerOptions parsed = ps4::server::ParseServerOptions(arguments);
  if (parsed.help) {
    std::fputs(ps4::server::ServerUsage(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "quelmar-lobby: %s\n%s", parsed.error.c_str(), ps4::server::ServerUsage());
    return 2;
  }
  // A peer that vanishes mid-write must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Log lines go to standard output only; a self-hosted server's supervisor keeps them.
  ps4::openLog("", true);
  return ps4::server::RunLobbyServer(parsed.options);
}
