// One guest import call (guest -> PLT entry -> thunk -> dispatchGuestCall -> a trivial handler ->
// back) against a plain indirect call of the same handler from the same guest loop, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "guest/dispatch.h"
#include "guest/slot_table.h"
#include "guest/thunks.h"

extern "C" {
// Calls `target` `count` times, the way guest code calls: rsp aligned, arguments in registers.
uint64_t BenchGuestLoop(uint64_t target, uint64_t count);
// A PLT entry like the title's: an indirect jump through its import pointer slot.
extern const uint8_t BenchPltEntry[];
extern uint64_t bench_import_slot;
}

asm(R"(
  .intel_syntax noprefix
  .text
  .globl BenchGuestLoop
BenchGuestLoop:
  push rbx
  push r12
  push r13
  mov rbx, rdi
  mov r12, rsi
1:
  mov rdi, r12
  call rbx
  dec r12
  jnz 1b
  pop r13
  pop r12
  pop rbx
  ret

  .globl BenchPltEntry
  .balign 16
BenchPltEntry:
  jmp qword ptr [rip + bench_import_slot]

  .data
  .balign 8
  .globl bench_import_slot
bench_import_slot:
  .quad 0

  .text
  .att_syntax prefix
)");

namespace {

constexpr uint32_t kTrivialSlot = 18;  // answers 0 and does nothing else
constexpr uint64_t kCallsPerIteration = 1000;

void RunLoop(benchmark::State& state, uint64_t target) {
  for (auto _ : state) benchmark::DoNotOptimize(BenchGuestLoop(target, kCallsPerIteration));
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void ImportCall(benchmark::State& state) {
  static const ps4::ImportThunkBlock thunks =
      ps4::CreateImportThunks(kTrivialSlot + 1, ps4::dispatchGuestCall);
  bench_import_slot = ps4::ImportThunkAddress(thunks, kTrivialSlot);
  RunLoop(state, reinterpret_cast<uint64_t>(BenchPltEntry));
}

void IndirectCall(benchmark::State& state) {
  RunLoop(state, reinterpret_cast<uint64_t>(ps4::slotHandler(kTrivialSlot)));
}

BENCHMARK(IndirectCall);
BENCHMARK(ImportCall);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatio(reporter, "import call vs indirect call (target <= 3x)", "ImportCall",
               "IndirectCall", kCallsPerIteration);
  });
}
