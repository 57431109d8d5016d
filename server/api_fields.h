// Reading the fields of one API request body, with the cleaning every player-typed text gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/lobby_json.h"
#include "server/room_store.h"

namespace ps4::server {

inline constexpr size_t kMaxTextBytes = 64;

// Control characters dropped, then cut to 64 bytes without splitting a character.
std::string CleanText(std::string_view text);

// A candidate from an address text and a port; none unless the text is a dotted IPv4 address
// and the port is 1..65535.
Candidate CandidateOf(const std::string& ip, int64_t port);

// One JSON object body, read the way the runtime reads the lobby's answers: a field is the first
// member of its name at any depth. Each getter leaves its output alone when the key is absent; a
// present value of the wrong type (or an absent required one) marks the field bad. The first bad
// field is the one the 400 answer names.
class RequestFields {
 public:
  explicit RequestFields(std::string_view body);

  bool Valid() const { return badField_.empty(); }
  const std::string& BadField() const { return badField_; }

  void Text(const char* key, std::string& value, bool required = true);
  void Flag(const char* key, bool& value, bool required = true);
  void Integer(const char* key, int64_t& value, bool required = true);
  // An integer that must lie in minimum..maximum.
  void Ranged(const char* key, int64_t minimum, int64_t maximum, int64_t& value,
              bool required = true);
  // The lanIp/lanPort style pair named by the two keys; optional, and never bad for an address
  // that is not IPv4 (that only means no candidate).
  void Address(const char* ipKey, const char* portKey, std::optional<Candidate>& value);

 private:
  // False when the key is absent (marking it bad when it is required) or a field is bad already.
  bool Present(const char* key, bool required);
  void MarkBad(const char* key);

  net::JsonDocument document_;
  std::string badField_;
};

}  // namespace ps4::server
