#!/usr/bin/env bash
# Load-only runs of the runtime (QUELMAR_PROBE_ONLY) on the demo title's executables.
#
#   probe.sh MODE RUNTIME GAME_DIR SELF_WRAP
#
# MODE elf:     quelmar.elf loads at 0x10000000, applies at least 8 relocations and wires more
#               than 512 imports; exit 0.
# MODE self:    eboot.bin does the same, with the same image, relocation and import lines.
# MODE garbage: a file that is no executable ends the run with exit 1 and the load error.
# MODE broken:  a SELF whose entries match no load segment is refused the same way.
# MODE verify:  the runtime's own verification accepts the game folder (every required file).
# MODE on-demand: the load probe maps none of SDL, libepoxy and libpng; a run that draws its logo
#               loads all three itself.
# MODE no-sdl:  with a libSDL2 that cannot load, a run says so and plays on windowless, exit 0.
# MODE no-gl:   with a libepoxy that cannot load, a run says so and plays on without a GL device.
set -uo pipefail
mode="$1" runtime="$2" game="$3" self_wrap="$4"
[ -x "$runtime" ] || { echo "probe: runtime '$runtime' not built" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/quelmar-probe-$mode.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELMAR_PROBE_ONLY=1

# Runs the probe on one executable with a user directory of its own; prints the exit code.
probe() {
  local executable="$1" user_dir="$work/user-$2"
  timeout --kill-after=5 30 "$runtime" --no-prompt --user-dir "$user_dir" "$executable" \
    > "$work/stdout-$2.txt" 2>&1
  echo $?
}
log_of() { echo "$work/user-$1/logs/quelmar.log"; }
# The image line without the path, the relocation and the import lines, as the runtime logged
# them.
load_lines() {
  grep -oE 'image   base=0x[0-9a-f]+ span=0x[0-9a-f]+ entry=0x[0-9a-f]+' "$(log_of "$1")"
  grep -oE 'relocs  [0-9]+ applied' "$(log_of "$1")"
  grep -oE 'imports [0-9]+ slots' "$(log_of "$1")"
}
fail() {
  echo "FAIL: $*"
  for log in "$work"/user-*/logs/quelmar.log; do echo "--- $log"; tail -n 40 "$log"; done
  exit 1
}

expect_loaded() {
  local name="$1" status
  status="$(probe "$game/$2" "$name")"
  [ "$status" -eq 0 ] || fail "$2: exit code $status, expected 0"
  local lines count
  lines="$(load_lines "$name")"
  [[ "$lines" == *"image   base=0x10000000 "* ]] || fail "$2: no image line at 0x10000000"
  count="$(sed -nE 's/relocs  ([0-9]+) applied/\1/p' <<< "$lines")"
  [ -n "$count" ] && [ "$count" -ge 8 ] || fail "$2: relocation count '$count' below 8"
  # The PLT runs past slot 511, so the walk must have found every entry.
  count="$(sed -nE 's/imports ([0-9]+) slots/\1/p' <<< "$lines")"
  [ -n "$count" ] && [ "$count" -gt 512 ] || fail "$2: import count '$count' not past 512"
}

expect_refused() {
  local status
  status="$(probe "$1" refused)"
  [ "$status" -eq 1 ] || fail "exit code $status, expected 1"
  grep -q "Failed to load guest executable: $1" "$(log_of refused)" || fail "no load error"
}

# A stand-in game folder holding only the executable under test and the real Data folder, so
# that the verification passes and the loader is what decides.
stand_in() {
  mkdir -p "$work/game"
  ln -s "$game/Data" "$work/game/Data"
  echo "$work/game/$1"
}

# A run whose library LIBRARY cannot load (the loader finds an empty file of that name first): it
# logs the load error and LINE, and still ends cleanly at its frame limit.
expect_run_without() {
  local library="$1" line="$2" status log
  mkdir -p "$work/without"
  : > "$work/without/$library"
  unset QUELMAR_PROBE_ONLY
  LD_LIBRARY_PATH="$work/without" timeout --kill-after=5 60 "$runtime" --no-prompt \
    --user-dir "$work/user-without" --max-frames 30 > "$work/stdout-without.txt" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "exit code $status without $library, expected 0"
  log="$(log_of without)"
  grep -q "\[ERROR\] \[libraries\] cannot load $library: .*file too short" "$log" ||
    fail "no load error for $library"
  grep -q "$line" "$log" || fail "no line '$line'"
  grep -q 'shutting down cleanly at frame 30' "$log" || fail "the run did not reach frame 30"
}

case "$mode" in
  elf) expect_loaded elf quelmar.elf ;;
  self)
    expect_loaded elf quelmar.elf
    expect_loaded self eboot.bin
    [ "$(load_lines elf)" = "$(load_lines self)" ] ||
      fail "SELF and ELF differ: $(load_lines self) vs $(load_lines elf)"
    ;;
  garbage)
    executable="$(stand_in eboot.bin)"
    head -c 4096 /dev/zero | tr '\0' 'Q' > "$executable"
    expect_refused "$executable"
    ;;
  broken)
    executable="$(stand_in eboot.bin)"
    "$self_wrap" "$game/quelmar.elf" "$executable" --broken unmatched || fail "no broken SELF"
    expect_refused "$executable"
    ;;
  verify)
    unset QUELMAR_PROBE_ONLY
    timeout 30 "$runtime" --verify-assets --no-prompt --user-dir "$work/user-verify" "$game" \
      > "$work/stdout-verify.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "verification exit code $status, expected 0"
    grep -q '\[verify\] valid=1 summary=Verified Quelmar (QLMR04242) game files at ' \
      "$(log_of verify)" || fail "no valid verification line"
    ;;
  on-demand)
    # The dynamic loader's own trace of every library it maps, start and dlopen alike.
    status="$(LD_DEBUG=files probe "$game/eboot.bin" lazy)"
    [ "$status" -eq 0 ] || fail "probe exit code $status, expected 0"
    trace="$work/stdout-lazy.txt"
    grep -qE 'file=libc\.so\.6 \[0\];  needed by .*/quelmar' "$trace" || fail "no loader trace"
    grep -qE 'libSDL2|libepoxy|libpng' "$trace" &&
      fail "the load probe loaded $(grep -m1 -oE '(libSDL2|libepoxy|libpng)[^ ]*' "$trace")"
    unset QUELMAR_PROBE_ONLY
    LD_DEBUG=files timeout --kill-after=5 60 "$runtime" --no-prompt --user-dir "$work/user-run" \
      --max-frames 2 > "$work/stdout-run.txt" 2>&1 || fail "windowed run failed"
    for library in libSDL2-2.0.so.0 libepoxy.so.0 libpng16.so.16; do
      grep -qF "file=$library [0];  dynamically loaded by" "$work/stdout-run.txt" ||
        fail "the run did not load $library on demand"
    done
    ;;
  no-sdl)
    expect_run_without libSDL2-2.0.so.0 '\[WARN \] \[window\] creation failed: .*file too short'
    ;;
  no-gl) expect_run_without libepoxy.so.0 '\[ERROR\] \[gl\] device creation failed' ;;
  *) echo "probe: unknown mode $mode" >&2; exit 2 ;;
esac
echo "probe $mode passed"
