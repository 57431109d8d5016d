// The online input exchange: the hook online play installs to trade each frame's buttons with
// the peer, the record of the last successful exchange, and the succeeded flag that guest
// services consult (an online match is running in lockstep).
#pragma once

#include <cstdint>
#include <optional>

namespace ps4 {

// Gets the frame number, the local player's buttons, two out values for player 1's and player
// 2's buttons (0 on entry) and the main guest `rand` state; true when it supplied both players'
// buttons for the frame.
using InputExchangeHook = bool (*)(uint64_t frame, uint32_t localButtons, uint32_t* player1,
                                   uint32_t* player2, uint32_t* randomState);

// Swaps in a hook (null removes it) and returns the previous one. The next pad read exchanges
// again; removing the hook also clears the succeeded flag.
InputExchangeHook InstallInputExchangeHook(InputExchangeHook hook);

// The frame last exchanged, -1 when none since the hook was installed.
int64_t lastExchangedFrame();

struct ExchangedInput {
  uint64_t frame;
  uint32_t player1;
  uint32_t player2;
};
ExchangedInput lastExchangedInput();

bool isExchangeSucceeded();
uint64_t exchangeFrameNumber();
void SetExchangeSucceeded(bool succeeded, uint64_t frame);

// Guest reset: no hook, no success, nothing exchanged.
void ResetInputExchange();

// A pad read's turn at the exchange, for handle 1 or 2 on the frame: with a hook installed the
// first read of a frame runs it (handle 2 hands it player 1's unfiltered sample, the local
// player's), and every read of an exchanged frame gets its player's exchanged buttons. Nothing
// when no hook is installed or the frame's exchange failed: the read keeps its own buttons.
std::optional<uint32_t> ExchangeButtons(uint32_t handle, uint64_t frame, uint32_t filteredButtons,
                                        uint32_t (*unfilteredPlayer1)());

}  // namespace ps4
