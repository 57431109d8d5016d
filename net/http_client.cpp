/*
 * Sends one HTTP/1.1 request with libcurl and returns its status and a size-capped body, or
 * classifies why it failed; it also splits a URL into parts. SendHttpRequest builds the URL in two
 * stages, builds the header list and sets the options through SetOptions, and only then performs
 * the transfer, so each setup error gets its own HttpFailure. Redirects are not followed, any
 * proxy is disabled, only http and https are allowed, and the peer's certificate and name are
 * verified, optionally also against an extra bundle added to the default store.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

namespace ps4::net {
namespace {

constexpr long kConnectTimeoutMs = 6000;  // name resolution and connect together
constexpr long kStallSeconds = 5;         // sending or receiving without progress
constexpr const char* kUserAgent = "QuelmarPort/1.0";

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// curl_global_init must run once before other libcurl use and must not race with itself; call_once
// serves both entry points.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string* body;
  size_t maxBody;
};

// Returning less than offered makes libcurl stop with a write error: the cap holds for bodies
// with a length and for chunked ones alike.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  BodySink* sink = static_cast<BodySink*>(user);
  size_t bytes = size * count;
  // The cap counts the whole body so far: with maxBody 100 and 90 bytes kept, a 20-byte chunk is
  // refused and the body stays at 90.
  if (bytes > sink->maxBody - sink->body->size()) return 0;
  sink->body->append(data, bytes);
  return bytes;
}

// Adds the bundle to the store libcurl filled with the system's authorities.
CURLcode TrustExtraBundle(CURL*, void* sslContext, void* file) {
  // A bundle that cannot be loaded fails setup with CURLE_SSL_CACERT_BADFILE, which NetworkCode
  // reports as a secure failure.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr || X509_STORE_load_file(store, static_cast<const char*>(file)) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// Names under the reserved ".invalid" domain never resolve; asking DNS would only wait.
bool IsReservedInvalidName(std::string_view host) {
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // One trailing root dot is dropped, so "Host.INVALID." matches like "host.invalid".
  if (name.ends_with('.')) name.pop_back();
  return name == "invalid" || name.ends_with(".invalid");
}

uint32_t NetworkCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return kNetworkNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kNetworkCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kNetworkTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return kNetworkSecureFailure;
    // Every other libcurl error, a refused write included, becomes a plain connection error.
    default:
      return kNetworkConnectionError;
  }
}

// The scheme, host and port first (what a refusal there means differs), then the target.
HttpFailure BuildUrl(const HttpRequest& request, CURLU* url) {
  std::string base = std::string(request.secure ? "https" : "http") + "://" + request.host + ":" +
                     std::to_string(request.port) + "/";
  // The base ends in "/", so the second call resolves request.target against it: "/a?b" is placed
  // after the host and port.
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return HttpFailure::kHost;
  if (curl_url_set(url, CURLUPART_URL, request.target.c_str(), 0) != CURLUE_OK) {
    return HttpFailure::kRequest;
  }
  return HttpFailure::kNone;
}

bool SetOptions(CURL* easy, CURLU* url, curl_slist* headers, const HttpRequest& request,
                BodySink& sink) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    // After the first failing option, ok stays false and the remaining calls are skipped by
    // short-circuit.
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_CURLU, url);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  set(CURLOPT_WRITEFUNCTION, AppendBody);
  set(CURLOPT_WRITEDATA, &sink);
  // Any method other than "GET" goes out as a POST; the explicit size lets zero bytes in the body
  // through, and libcurl reads request.body in place during the transfer.
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (!request.extraCaFile.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, TrustExtraBundle);
    set(CURLOPT_SSL_CTX_DATA, request.extraCaFile.c_str());
  }
  return ok;
}

}  // namespace

HttpResult SendHttpRequest(const HttpRequest& request) {
  InitCurlOnce();
  HttpResult result;
  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  UrlHandle url(curl_url(), curl_url_cleanup);
  if (!easy || !url) {
    result.failure = HttpFailure::kSession;
    return result;
  }
  result.failure = BuildUrl(request, url.get());
  if (result.failure != HttpFailure::kNone) return result;

  // libcurl adds Accept unless told not to and Expect for larger bodies; neither belongs here.
  HeaderList headers(nullptr, curl_slist_free_all);
  std::vector<std::string> lines = request.headers;
  lines.insert(lines.end(), {"Accept:", "Expect:"});
  for (const std::string& line : lines) {
    // curl_slist_append returns the list head, which is the old head once the list is non-empty,
    // or null with the list left intact; releasing first keeps reset from freeing the list it is
    // handed back.
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (longer == nullptr) {
      result.failure = HttpFailure::kRequest;
      return result;
    }
    headers.release();
    headers.reset(longer);
  }
  // The sink writes straight into result.body, so a cut-off transfer still returns the part
  // received.
  BodySink sink{&result.body, request.maxBody};
  if (!SetOptions(easy.get(), url.get(), headers.get(), request, sink)) {
    result.failure = HttpFailure::kRequest;
    return result;
  }
  // Reached only after setup succeeded; the request then fails as an unresolved name without a
  // lookup.
  if (IsReservedInvalidName(request.host)) {
    result.failure = HttpFailure::kTransport;
    result.networkCode = kNetworkNameNotResolved;
    return result;
  }

  CURLcode code = curl_easy_perform(easy.get());
  long status = 0;
  // status stays 0 when no response line arrived.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<uint32_t>(status);
  if (code == CURLE_OK) return result;
  // A status together with a failure means the response began but its body did not finish, as when
  // the cap or the stall limit stopped it.
  if (status != 0) {
    result.failure = HttpFailure::kBody;
  } else {
    result.failure = HttpFailure::kTransport;
    result.networkCode = NetworkCode(code);
  }
  return result;
}

std::optional<HttpUrlParts> SplitHttpUrl(std::string_view text) {
  InitCurlOnce();
  UrlHandle url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which, unsigned int flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string copy = value == nullptr ? "" : value;
    curl_free(value);
    return copy;
  };
  std::optional<std::string> scheme = part(CURLUPART_SCHEME);
  std::optional<std::string> host = part(CURLUPART_HOST);
  std::optional<std::string> port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  HttpUrlParts parts;
  parts.scheme = *scheme;
  parts.host = *host;
  auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), parts.port);
  // The whole port string must read as a number that fits parts.port.
  if (error != std::errc() || end != port->data() + port->size()) return std::nullopt;
  parts.path = part(CURLUPART_PATH).value_or("");
  // curl_url_get fails for an absent part, so each flag only records whether the part is present.
  parts.hasCredentials =
      part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS);
  parts.hasQuery = part(CURLUPART_QUERY).has_value();
  parts.hasFragment = part(CURLUPART_FRAGMENT).has_value();
  return parts;
}

}  // namespace ps4::net
