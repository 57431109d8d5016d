/*
 * Answers a STUN Binding Request with a 32-byte Binding Success Response whose one attribute is
 * the sender's XOR-MAPPED-ADDRESS. Only the header is checked; the request's attributes are not
 * read.
 */
#include "server/stun.h"

namespace ps4::server {
namespace {

constexpr size_t kHeaderBytes = 20;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr uint8_t kFamilyIpv4 = 0x01;

uint32_t BigEndian(std::span<const uint8_t> bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
  return value;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, size_t count) {
  for (size_t i = count; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<std::vector<uint8_t>> StunBindingAnswer(std::span<const uint8_t> request,
                                                      const Ipv4Endpoint& sender) {
  // The length must cover exactly the bytes after the header and be a multiple of 4; a truncated
  // or padded datagram gets no answer.
  if (request.size() < kHeaderBytes) return std::nullopt;
  uint32_t length = BigEndian(request, 2, 2);
  bool wellFormed = BigEndian(request, 0, 2) == kBindingRequest &&
                    BigEndian(request, 4, 4) == kMagicCookie &&
                    length == request.size() - kHeaderBytes && length % 4 == 0;
  if (!wellFormed) return std::nullopt;

  std::vector<uint8_t> answer;
  PutBigEndian(answer, kBindingSuccess, 2);
  PutBigEndian(answer, 12, 2);
  PutBigEndian(answer, kMagicCookie, 4);
  // Bytes 8 to 19 are the transaction identifier, echoed so the client can match the answer to its
  // request.
  answer.insert(answer.end(), request.begin() + 8, request.begin() + kHeaderBytes);
  PutBigEndian(answer, kXorMappedAddress, 2);
  PutBigEndian(answer, 8, 2);
  answer.push_back(0);
  answer.push_back(kFamilyIpv4);
  // Following RFC 5389, the port is combined with the cookie's top 16 bits and the address with
  // the whole cookie.
  PutBigEndian(answer, sender.port ^ (kMagicCookie >> 16), 2);
  PutBigEndian(answer, sender.address ^ kMagicCookie, 4);
  return answer;
}

}  // namespace ps4::server
