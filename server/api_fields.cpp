/*
 * Reads and checks the fields of a JSON request body. RequestFields parses the body once; each
 * reader first asks Present, which finds the key among the document's member nodes, then reads it
 * with the net JSON helpers. A missing required key or a value of the wrong type records that key,
 * and only the first such key is kept. Once Valid() reports false, Present makes every later read
 * do nothing, so callers can read all fields and check once.
 */
#include "server/api_fields.h"

#include <arpa/inet.h>

namespace ps4::server {
namespace {

bool IsContinuationByte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

// Drops bytes below 0x20 and DEL, but keeps bytes from 0x80 up, so UTF-8 passes through.
std::string CleanText(std::string_view text) {
  std::string clean;
  for (unsigned char byte : text) {
    if (byte >= 0x20 && byte != 0x7F) clean += static_cast<char>(byte);
  }
  if (clean.size() <= kMaxTextBytes) return clean;
  // Steps back while the byte at the cut is a continuation byte: if the cut falls on 0xA9 of "é"
  // (0xC3 0xA9), the whole letter is dropped.
  size_t cut = kMaxTextBytes;
  while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(clean[cut]))) --cut;
  clean.resize(cut);
  return clean;
}

Candidate CandidateOf(const std::string& ip, int64_t port) {
  in_addr address{};
  // An empty Candidate for a port outside 1..65535 or for text that is not IPv4, such as "::1".
  if (port < 1 || port > 65535 || inet_pton(AF_INET, ip.c_str(), &address) != 1) return {};
  return {ip, static_cast<uint16_t>(port)};
}

RequestFields::RequestFields(std::string_view body) : document_(net::ParseJsonDocument(body)) {
  // Anything but an object at the top level marks "body" bad.
  bool object = !document_.nodes.empty() && document_.nodes[0].kind == net::JsonNode::Kind::kObject;
  if (!object) badField_ = "body";
}

void RequestFields::Text(const char* key, std::string& value, bool required) {
  if (Present(key, required) && !net::JsonReadString(document_, key, value)) MarkBad(key);
}

void RequestFields::Flag(const char* key, bool& value, bool required) {
  if (Present(key, required) && !net::JsonReadBool(document_, key, value)) MarkBad(key);
}

void RequestFields::Integer(const char* key, int64_t& value, bool required) {
  if (Present(key, required) && !net::JsonReadInt64(document_, key, value)) MarkBad(key);
}

void RequestFields::Ranged(const char* key, int64_t minimum, int64_t maximum, int64_t& value,
                           bool required) {
  if (!Present(key, required)) return;
  // value changes only when the number is in range.
  int64_t number = value;
  Integer(key, number, required);
  if (!Valid()) return;
  if (number < minimum || number > maximum) return MarkBad(key);
  value = number;
}

void RequestFields::Address(const char* ipKey, const char* portKey,
                            std::optional<Candidate>& value) {
  std::string ip;
  int64_t port = 0;
  // Without the IP key nothing is set; a missing port reads as 0, giving an empty Candidate.
  bool hasIp = Present(ipKey, false);
  Text(ipKey, ip, false);
  Integer(portKey, port, false);
  if (Valid() && hasIp) value = CandidateOf(ip, port);
}

bool RequestFields::Present(const char* key, bool required) {
  if (!Valid()) return false;
  for (const net::JsonNode& node : document_.nodes) {
    if (node.member && node.key == key) return true;
  }
  if (required) MarkBad(key);
  return false;
}

void RequestFields::MarkBad(const char* key) {
  // Keeps the first bad key.
  if (badField_.empty()) badField_ = key;
}

}  // namespace ps4::server
