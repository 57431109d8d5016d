// The lobby's field readers: member names only, document order, strict types, decoded strings;
// the room list; and the body escape.
#include "net/lobby_json.h"

#include <gtest/gtest.h>

namespace ps4::net {
namespace {

// One case per row: the document, the member name to look up, whether a string is expected, and
// its decoded value.
struct StringCase {
  const char* name;
  const char* document;
  const char* key;
  bool found;
  std::string value;
};

TEST(LobbyJson, StringFields) {
  const StringCase cases[] = {
      {"top level", R"({"status":"waiting"})", "status", true, "waiting"},
      {"a name that is a key stays a value",
       R"({"hostName":"status","guestName":"kicked","status":"in_match"})", "status", true,
       "in_match"},
      {"a spoofed value in a string",
       R"({"guestName":"\",\"peerPublicIp\":\"6.6.6.6","peerPublicIp":"10.0.0.2"})", "peerPublicIp",
       true, "10.0.0.2"},
      {"nested", R"({"authToken":"t","room":{"roomCode":"AB12CD"}})", "roomCode", true, "AB12CD"},
      {"the first in document order wins", R"({"a":{"roomId":"first"},"roomId":"second"})",
       "roomId", true, "first"},
      {"duplicates: the first wins", R"({"roomId":"one","roomId":"two"})", "roomId", true, "one"},
      {"an escaped quote", R"({"roomName":"say \"hi\""})", "roomName", true, "say \"hi\""},
      {"escaped newline is dropped", R"({"roomName":"a\nb"})", "roomName", true, "ab"},
      {"unicode escape", R"({"roomName":"\u0041\u00e9"})", "roomName", true, "A\xc3\xa9"},
      {"backslash", R"({"roomName":"a\\b"})", "roomName", true, "a\\b"},
      {"control characters removed", R"({"roomName":"a\u0001b\tc\u007fd"})", "roomName", true,
       "abcd"},
      {"unterminated string", R"({"roomName":"abc)", "roomName", false, ""},
      {"not JSON", R"(roomName: "abc")", "roomName", false, ""},
      {"trailing garbage makes no document", R"({"roomName":"abc"} x)", "roomName", false, ""},
      {"a number is no string", R"({"roomName":12})", "roomName", false, ""},
      {"an object is no string, and it is the first", R"({"status":{"x":1},"z":{"status":"y"}})",
       "status", false, ""},
      {"missing", R"({"other":"x"})", "roomName", false, ""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel shows that a failed read leaves the output untouched and a successful one
    // overwrites it.
    std::string value = "unchanged";
    EXPECT_EQ(JsonReadString(c.document, c.key, value), c.found);
    EXPECT_EQ(value, c.found ? c.value : "unchanged");
  }
}

// The same document is read as both signed and unsigned, each with its own expected outcome.
struct NumberCase {
  const char* document;
  bool signedFound;
  int64_t signedValue;
  bool unsignedFound;
  uint64_t unsignedValue;
};

// Quoted digits and a leading "+" are accepted. Negatives fail the unsigned reader. 2^64-1 fits
// only the unsigned reader and one more fits neither, while the int64 extremes fit the signed one.
// Fractions, exponents, spaces, trailing letters, empty strings, booleans and null are rejected.
TEST(LobbyJson, IntegerFields) {
  const NumberCase cases[] = {
      {R"({"n":42})", true, 42, true, 42},
      {R"({"n":"42"})", true, 42, true, 42},
      {R"({"n":-7})", true, -7, false, 0},
      {R"({"n":"-7"})", true, -7, false, 0},
      {R"({"n":"+7"})", true, 7, true, 7},
      {R"({"n":18446744073709551615})", false, 0, true, 18446744073709551615u},
      {R"({"n":"18446744073709551616"})", false, 0, false, 0},
      {R"({"n":9223372036854775807})", true, INT64_MAX, true, 9223372036854775807u},
      {R"({"n":-9223372036854775808})", true, INT64_MIN, false, 0},
      {R"({"n":1.5})", false, 0, false, 0},
      {R"({"n":1e3})", false, 0, false, 0},
      {R"({"n":"12abc"})", false, 0, false, 0},
      {R"({"n":" 12"})", false, 0, false, 0},
      {R"({"n":"+-1"})", false, 0, false, 0},
      {R"({"n":""})", false, 0, false, 0},
      {R"({"n":true})", false, 0, false, 0},
      {R"({"n":null})", false, 0, false, 0},
      {R"({"m":{"n":5},"n":6})", true, 5, true, 5},
      {R"([{"n":3}])", true, 3, true, 3},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.document);
    // Both outputs start at 99, so the checks below can tell a rejected read from a read that
    // wrote a value.
    int64_t signedValue = 99;
    uint64_t unsignedValue = 99;
    EXPECT_EQ(JsonReadInt64(c.document, "n", signedValue), c.signedFound);
    EXPECT_EQ(signedValue, c.signedFound ? c.signedValue : 99);
    EXPECT_EQ(JsonReadUint64(c.document, "n", unsignedValue), c.unsignedFound);
    EXPECT_EQ(unsignedValue, c.unsignedFound ? c.unsignedValue : 99u);
  }
}

// Only bare true and false count. Other capitalisation, quoted text and numbers are rejected, and
// the key appearing only as a string value is not a match.
TEST(LobbyJson, BooleanFieldsAreLiteralsOnly) {
  struct Case {
    const char* document;
    bool found;
    bool value;
  };
  const Case cases[] = {
      {R"({"kicked":true})", true, true},           {R"({"kicked":false})", true, false},
      {R"({"kicked" : true })", true, true},        {R"({"kicked":True})", false, false},
      {R"({"kicked":"true"})", false, false},       {R"({"kicked":1})", false, false},
      {R"({"name":"kicked","x":1})", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // Starts from the opposite of the expected value, so a successful read must actually change
    // the output.
    bool value = !c.value;
    EXPECT_EQ(JsonReadBool(c.document, "kicked", value), c.found);
    EXPECT_EQ(value, c.found ? c.value : !c.value);
  }
}

// A parsed JsonDocument can be passed to every reader instead of raw text, and nested members such
// as room.status are still found. A failed parse gives a document with no nodes.
TEST(LobbyJson, OneParsedDocumentServesManyReads) {
  JsonDocument document = ParseJsonDocument(
      R"({"authToken":"tok","room":{"status":"in_match","sessionId":"123","hostReady":true}})");
  std::string token, status;
  uint64_t session = 0;
  bool ready = false;
  EXPECT_TRUE(JsonReadString(document, "authToken", token));
  EXPECT_TRUE(JsonReadString(document, "status", status));
  EXPECT_TRUE(JsonReadUint64(document, "sessionId", session));
  EXPECT_TRUE(JsonReadBool(document, "hostReady", ready));
  EXPECT_EQ(token + "/" + status + "/" + std::to_string(session) + "/" + (ready ? "r" : "-"),
            "tok/in_match/123/r");
  EXPECT_TRUE(ParseJsonDocument("not json").nodes.empty());
}

TEST(LobbyJson, RoomList) {
  // Only objects with a non-empty roomId become rooms. Numbers, strings, null, nested arrays, the
  // object without an id and the one with an empty id are skipped. The roomId outside the array is
  // not a room, and braces inside the room name do not end the object.
  std::vector<LobbyRoom> rooms = ReadLobbyRooms(R"({"rooms":[
      {"roomId":"r1","roomName":"a } b {","region":"eu","status":"waiting","playerCount":2,
       "maxPlayers":"4","stageIndex":3,"pingMs":17},
      {"roomName":"no id"},
      7, "text", null, [{"roomId":"in a nested array"}],
      {"roomId":"r2","roomName":"defaults","roomId":"ignored duplicate"},
      {"roomId":"r3","playerCount":"x","nested":{"roomId":"not mine","pingMs":5}},
      {"roomId":""}
    ],"roomId":"outside"})");
  ASSERT_EQ(rooms.size(), 3u);

  EXPECT_EQ(rooms[0].roomId, "r1");
  EXPECT_EQ(rooms[0].roomName, "a } b {");
  EXPECT_EQ(rooms[0].region, "eu");
  EXPECT_EQ(rooms[0].status, "waiting");
  EXPECT_EQ(rooms[0].playerCount, 2);
  // maxPlayers was written as the string "4", and the integer readers accept quoted digits.
  EXPECT_EQ(rooms[0].maxPlayers, 4);
  EXPECT_EQ(rooms[0].stageIndex, 3);
  EXPECT_EQ(rooms[0].pingMs, 17);

  // The duplicate roomId keeps the first value. Missing fields fall back to playerCount 1,
  // maxPlayers 2 and stageIndex 0, and pingMs is left empty.
  EXPECT_EQ(rooms[1].roomId, "r2");
  EXPECT_EQ(rooms[1].roomName, "defaults");
  EXPECT_EQ(rooms[1].playerCount, 1);
  EXPECT_EQ(rooms[1].maxPlayers, 2);
  EXPECT_EQ(rooms[1].stageIndex, 0);
  EXPECT_FALSE(rooms[1].pingMs.has_value());

  EXPECT_EQ(rooms[2].roomId, "r3");
  EXPECT_EQ(rooms[2].playerCount, 1) << "a malformed count keeps the default";
  EXPECT_FALSE(rooms[2].pingMs.has_value()) << "members of nested objects are not the room's";
}

TEST(LobbyJson, RoomListWithoutAnArray) {
  // An object instead of an array, a document missing its closing brace, empty text, and an array
  // under another name all give an empty list.
  for (const char* text : {R"({"rooms":{"roomId":"x"}})", R"({"rooms":[{"roomId":"x"}])", "",
                           R"({"other":[{"roomId":"x"}]})"}) {
    EXPECT_TRUE(ReadLobbyRooms(text).empty()) << text;
  }
}

TEST(LobbyJson, EscapeForBodiesReadsBack) {
  struct Case {
    std::string in;
    std::string escaped;
    std::string readBack;
  };
  // Quotes and backslashes are escaped. Other control characters are dropped, not escaped. 0x7f
  // passes through the escape but is dropped when the string is read back.
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
      {"back\\slash", "back\\\\slash", "back\\slash"},
      {std::string("tab\there\nnew\x01\x1f line"), "tabherenew line", "tabherenew line"},
      {"caf\xc3\xa9 \x7f", "caf\xc3\xa9 \x7f", "caf\xc3\xa9 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonEscape(c.in), c.escaped);
    std::string back;
    // Wrapping the escaped text in a document and reading it back checks that escape and reader
    // agree.
    ASSERT_TRUE(JsonReadString("{\"k\":\"" + JsonEscape(c.in) + "\"}", "k", back)) << c.in;
    EXPECT_EQ(back, c.readBack);
  }
}

}  // namespace
}  // namespace ps4::net
