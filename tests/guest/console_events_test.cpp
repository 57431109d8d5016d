/*
 * Feeds text into guestConsoleWrite and checks what the console scanner derives from it. It tracks
 * the current room from "Created room " text, keeps a bounded crash-safe copy of that name, queues
 * online-screen requests for lobby texts, and logs the match-start seed event. Each write is
 * scanned on its own, so a marker split across two writes is not seen. Tests set the room or drain
 * pending requests first, because this state lasts for the whole process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "guest/clib.h"
#include "guest/console.h"
#include "input/exchange.h"
#include "runtime/log.h"

namespace {

// Passes the length without the terminator, and the scanner reads exactly that many bytes.
void Write(const char* text) {
  ps4::guestConsoleWrite(text, strlen(text));
}

// Each row starts from room "rStart" and writes its texts one write at a time.
TEST(ConsoleEvents, RoomScan) {
  // The rows cover several ways the name can end: at a newline, a carriage return, a space, or the
  // end of the write. They also show that an empty name keeps the old room, that a marker is found
  // anywhere in the text, and that a lowercase marker does not count.
  struct Case {
    std::vector<const char*> writes;
    const char* room;
  } cases[] = {
      {{"Created room rCastle\n"}, "rCastle"},
      {{"Created room \n"}, "rStart"},
      {{"Created room "}, "rStart"},
      {{"Created room ", "rMines\n"}, "rStart"},
      {{"[obj] Created room rSky now\r\n"}, "rSky"},
      {{"Created room rWilds"}, "rWilds"},
      {{"Created room rLogos\rx"}, "rLogos"},
      {{"created room rMines\n"}, "rStart"},
  };
  for (const Case& c : cases) {
    ps4::SetCurrentRoom("rStart");
    for (const char* text : c.writes) Write(text);
    EXPECT_EQ(ps4::currentRoom(), c.room) << c.writes[0];
    // The crash-safe copy must agree with currentRoom in every row.
    EXPECT_STREQ(ps4::CrashSafeRoomName(), c.room);
  }
}

TEST(ConsoleEvents, OnlyTheGivenLengthIsScanned) {
  ps4::SetCurrentRoom("rStart");
  const char text[] = "Created room rCastleXYZ";
  // The length stops three bytes short, so "XYZ" is never scanned and the name ends at the given
  // length.
  ps4::guestConsoleWrite(text, strlen(text) - 3);
  EXPECT_EQ(ps4::currentRoom(), "rCastle");
  // A null text with a nonzero length leaves the room unchanged.
  ps4::guestConsoleWrite(nullptr, 5);
  EXPECT_EQ(ps4::currentRoom(), "rCastle");
}

TEST(ConsoleEvents, CrashSafeCopyIsBoundedAndTerminated) {
  std::string longName(200, 'r');
  Write(("Created room " + longName + "\n").c_str());
  EXPECT_EQ(ps4::currentRoom(), longName);
  // currentRoom keeps the whole 200-byte name, while the crash-safe buffer holds at most 63
  // characters plus its terminator.
  EXPECT_EQ(strlen(ps4::CrashSafeRoomName()), 63u);
}

// Each row starts with no request pending and writes its texts one write at a time.
TEST(ConsoleEvents, LobbyTextsAskForTheOnlineScreenOncePerWrite) {
  // Any number of lobby markers within one write gives one request, and two writes give two. The
  // rShowLobbies room also counts, while lowercase text and rShowLobby do not.
  struct Case {
    std::vector<const char*> writes;
    int requests;
  } cases[] = {
      {{"SteamCreateLobby\n"}, 1},
      {{"SteamFindLobby"}, 1},
      {{"SteamCreateLobby then SteamFindLobby\n"}, 1},
      {{"SteamFindLobby\n", "SteamFindLobby\n"}, 2},
      {{"Created room rShowLobbies\n"}, 1},
      {{"Steam", "FindLobby\n"}, 0},
      {{"steamfindlobby\n", "Created room rShowLobby\n"}, 0},
  };
  for (const Case& c : cases) {
    // Drains requests left by earlier tests or rows so the count starts from zero.
    while (ps4::TakeOnlineScreenRequest()) {
    }
    for (const char* text : c.writes) Write(text);
    int taken = 0;
    while (ps4::TakeOnlineScreenRequest()) ++taken;
    EXPECT_EQ(taken, c.requests) << c.writes[0];
  }
}

TEST(ConsoleEvents, ShowLobbiesRoomIsAlsoARoom) {
  ps4::SetCurrentRoom("rStart");
  while (ps4::TakeOnlineScreenRequest()) {
  }
  Write("Created room rShowLobbies\n");
  EXPECT_EQ(ps4::currentRoom(), "rShowLobbies");
  // Entering rShowLobbies queues exactly one request, so a second take finds nothing.
  EXPECT_TRUE(ps4::TakeOnlineScreenRequest());
  EXPECT_FALSE(ps4::TakeOnlineScreenRequest());
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The console text reaches the log unchanged; "match start" acts only while exchanging.
TEST(ConsoleEvents, MatchStartNeedsTheExchange) {
  // mkstemp creates the file and fills in the X's in place. The descriptor is closed at once
  // because openLog only needs the path.
  char path[] = "/tmp/console_events_XXXXXX";
  int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  ps4::openLog(path, false);
  // Both writes contain "match start", yet the seed line is expected only once, after
  // setMatchSeed.
  Write("plain match start text\n");
  ps4::setMatchSeed(0xABCD1234);
  Write("match start");
  ps4::closeLog();
  // Resets the exchange flag and main random state so later tests in this process start from the
  // defaults.
  ps4::SetExchangeSucceeded(false, 0);
  ps4::SetMainRandomState(ps4::kMainRandomSeed);
  std::string log = ReadFile(path);
  unlink(path);
  // The two texts sit back to back in the log, unchanged, so the console text itself was logged
  // verbatim.
  EXPECT_NE(log.find("plain match start text\nmatch start"), std::string::npos);
  const char* line = "[netplay] original match-start event: synchronized native PRNG seed=abcd1234";
  size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos);
  // Searching again from just past the first hit must fail, which proves the event was logged
  // exactly once.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  EXPECT_EQ(ps4::matchSeed(), 0xABCD1234u);
}

}  // namespace
