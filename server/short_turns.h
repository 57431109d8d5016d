// Short scheduler turns for threads that sleep on a socket and work briefly per message.
#pragma once

namespace ps4::server {

// Asks the scheduler to run the calling thread soon after it wakes, in short turns: with the
// default turn, a message could wait for a busy neighbour's whole turn, several milliseconds.
// The thread's share of the processor stays the same, and so do a policy or nice value it was
// started with. Kernels without per-thread turns (before Linux 6.12) ignore the request.
void AskForShortTurns();

}  // namespace ps4::server
