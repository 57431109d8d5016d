// The one HTTP exchange the lobby client needs, on libcurl: a single request on a connection of
// its own, no proxy, no redirects, certificates verified, the body capped. Failures come back as
// the stage that failed and, for the transport, one of the lobby's network error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ps4::net {

// Transport failure codes, as the lobby's messages show them.
inline constexpr uint32_t kNetworkNameNotResolved = 12007;
inline constexpr uint32_t kNetworkCannotConnect = 12029;
inline constexpr uint32_t kNetworkTimeout = 12002;
inline constexpr uint32_t kNetworkSecureFailure = 12175;
inline constexpr uint32_t kNetworkConnectionError = 12030;

struct HttpRequest {
  bool secure = false;
  std::string host;  // a name, an IPv4 address or a bracketed IPv6 address
  uint16_t port = 0;
  std::string method;                // "GET" or "POST"
  std::string target;                // absolute path with query string, already percent-encoded
  std::vector<std::string> headers;  // "Name: value" lines besides Host, agent and length
  std::string body;                  // sent with a POST, with its length
  size_t maxBody = 0;
  std::string extraCaFile;  // a PEM bundle trusted besides the system's; empty for none
};

enum class HttpFailure : uint8_t {
  kNone,
  kSession,    // no libcurl handle
  kHost,       // libcurl refused the scheme, host and port
  kRequest,    // libcurl refused the target or an option
  kTransport,  // no response: see networkCode
  kBody,       // the response started but its body is incomplete or over maxBody
};

struct HttpResult {
  HttpFailure failure = HttpFailure::kNone;
  uint32_t networkCode = 0;
  uint32_t status = 0;  // set once the status line arrived, also when the body then fails
  std::string body;
};

HttpResult SendHttpRequest(const HttpRequest& request);

// A URL as libcurl reads it, scheme in lower case, the port defaulted from the scheme.
struct HttpUrlParts {
  std::string scheme;
  std::string host;
  uint16_t port = 0;
  std::string path;
  bool hasCredentials = false;  // a user name, password or login options
  bool hasQuery = false;
  bool hasFragment = false;
};
// Nothing when libcurl refuses the URL (no scheme, an unknown scheme, no host, a bad port...).
std::optional<HttpUrlParts> SplitHttpUrl(std::string_view url);

}  // namespace ps4::net
