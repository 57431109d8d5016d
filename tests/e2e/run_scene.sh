#!/usr/bin/env bash
# Runs one demo-title scene end to end: a fresh user directory whose save folder chooses the
# scene, the real runtime headless under a time limit, then checks on exit code, log and files.
#
#   run_scene.sh --runtime BIN --scene NAME [--frames N] [--exit CODE] [--timeout SECONDS]
#                [--log REGEX]... [--no-log REGEX]... [--file PATH]... [--env NAME=VALUE]...
#                [--no-result] [--until REGEX] [--game-folder-config GAME_DIR] [--runs N]
#                [--stdout REGEX]... [--count "SOURCE N REGEX"]... [--config LINE]...
#                [--same-lines REGEX] [--ordered]
#                [--work] [--setting KEY=VALUE]... [--file-size "PATH BYTES"]...
#                [--loud "PATH FRAMES LEVEL"]... [--run-env "RUN NAME=VALUE"]...
#                [--run-config "RUN LINE"]... [--differ-lines REGEX] [--distinct "N REGEX"]...
#                [--probe "PATH X Y W H R G B [TOL [MIN [MAX]]]"]... [--arg ARGUMENT]...
#
# --game-folder-config: leave the save folder empty and put demo.cfg into the Data folder of a
# stand-in copy of GAME_DIR (links to its files), which the run is pointed at.
# --file paths are relative to the user directory. --no-result: the scene never prints a tally.
# --until: pass as soon as the log matches, then end the runtime (for scenes that never end).
# --runs: run N times in the same user directory (a later run sees what an earlier one wrote);
# every run is checked, and the log patterns may match in any run's log (logs/quelmar.run<k>.log).
# --stdout: the (last) run's standard output must match. --count: exactly N lines match REGEX in
# SOURCE, which is "log", "stdout" or a path relative to the user directory. --config: a line
# demo.cfg holds after its scene line. --same-lines: the lines matching REGEX are present and the
# same in every run's log. --ordered: the --log patterns match in the (last) run's log in the
# order given.
# The runtime runs in the user directory. --work: create work/ there first. --setting: written
# into config/settings.json (a JSON object) before the run; the other keys keep their defaults.
# --file-size: PATH (relative to the user directory) must hold exactly BYTES bytes.
# --loud: PATH (relative to the user directory, 16-bit stereo samples) must hold at least FRAMES
# frames with a sample beyond +-LEVEL.
# --run-env, --run-config: an environment assignment or a demo.cfg line for run RUN (1, 2, ...)
# alone. --differ-lines: the lines matching REGEX are present in the first and the last run's
# logs and not the same. --distinct: the (last) run's log holds at least N different texts
# matching REGEX.
# --probe: quelmar_png_probe (beside the runtime) must accept that region of the PNG at PATH.
# --arg: one more command-line argument for the runtime (--settings, --online).
set -uo pipefail

runtime="" scene="" frames=0 expected_exit=0 limit=60 want_result=1 until=""
game_config="" runs=1 log_patterns=() absent_patterns=() files=() environment=()
stdout_patterns=() counts=() config_lines=() same_lines="" ordered=0
work=0 settings=() file_sizes=() louds=() run_environment=() run_config=() differ_lines=""
distincts=() probes=() arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runtime) runtime="$2"; shift 2 ;;
    --scene) scene="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --exit) expected_exit="$2"; shift 2 ;;
    --timeout) limit="$2"; shift 2 ;;
    --log) log_patterns+=("$2"); shift 2 ;;
    --no-log) absent_patterns+=("$2"); shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    --env) environment+=("$2"); shift 2 ;;
    --no-result) want_result=0; shift ;;
    --until) until="$2"; want_result=0; shift 2 ;;
    --game-folder-config) game_config="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --stdout) stdout_patterns+=("$2"); shift 2 ;;
    --count) counts+=("$2"); shift 2 ;;
    --config) config_lines+=("$2"); shift 2 ;;
    --same-lines) same_lines="$2"; shift 2 ;;
    --ordered) ordered=1; shift ;;
    --work) work=1; shift ;;
    --setting) settings+=("$2"); shift 2 ;;
    --file-size) file_sizes+=("$2"); shift 2 ;;
    --loud) louds+=("$2"); shift 2 ;;
    --run-env) run_environment+=("$2"); shift 2 ;;
    --run-config) run_config+=("$2"); shift 2 ;;
    --differ-lines) differ_lines="$2"; shift 2 ;;
    --distinct) distincts+=("$2"); shift 2 ;;
    --probe) probes+=("$2"); shift 2 ;;
    --arg) arguments+=("$2"); shift 2 ;;
    *) echo "run_scene: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$runtime" ] || { echo "run_scene: runtime '$runtime' not built" >&2; exit 2; }
[[ "$scene" =~ ^[A-Za-z0-9_-]+$ ]] || { echo "run_scene: bad scene name '$scene'" >&2; exit 2; }

user_dir="$(mktemp -d "${TMPDIR:-/tmp}/quelmar-e2e-$scene.XXXXXX")"
log="$user_dir/logs/quelmar.log"
run_logs=("$log")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "--- $log"; cat "$log" 2>/dev/null | tail -n 80
    echo "--- user directory kept at $user_dir"
    exit 1
  fi
  rm -rf "$user_dir"
  echo "scene $scene passed"
  exit 0
}

command=("$runtime" --no-prompt --user-dir "$user_dir")
if [ -n "$game_config" ]; then
  game="$user_dir/game"
  mkdir -p "$game/Data"
  for entry in "$game_config"/*; do
    [ "$(basename "$entry")" = Data ] || ln -s "$entry" "$game/"
  done
  for entry in "$game_config"/Data/*; do ln -s "$entry" "$game/Data/"; done
  config_file="$game/Data/demo.cfg"
  command+=("$game")
else
  mkdir -p "$user_dir/saves/SAVEDATA00"
  config_file="$user_dir/saves/SAVEDATA00/demo.cfg"
fi
# The entries of a "RUN VALUE" list that belong to run $2, one per line.
for_run() {
  local -n entries=$1
  local entry
  for entry in "${entries[@]}"; do
    [ "${entry%% *}" = "$2" ] && printf '%s\n' "${entry#* }"
  done
}
write_config() {
  { printf '%s\n' "scene=$scene" "${config_lines[@]}"; for_run run_config "$1"; } > "$config_file"
}
write_config 1
[ "$frames" -gt 0 ] && command+=(--max-frames "$frames")
command+=("${arguments[@]}")
[ "$work" -eq 1 ] && mkdir -p "$user_dir/work"
if [ "${#settings[@]}" -gt 0 ]; then
  mkdir -p "$user_dir/config"
  # Values go in as JSON (true, 3, "text"); keys are setting names.
  members=()
  for setting in "${settings[@]}"; do members+=("\"${setting%%=*}\": ${setting#*=}"); done
  (IFS=,; printf '{%s}\n' "${members[*]}") > "$user_dir/config/settings.json"
fi
cd "$user_dir" || exit 2
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
for assignment in "${environment[@]}"; do export "$assignment"; done

if [ -n "$until" ]; then
  "${command[@]}" > "$user_dir/stdout.txt" 2>&1 &
  pid=$!
  deadline=$((SECONDS + limit))
  while [ $SECONDS -lt $deadline ] && ! grep -qE -- "$until" "$log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  grep -qE -- "$until" "$log" 2>/dev/null || fail "log never matched '$until' within ${limit}s"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
else
  [ "$runs" -gt 1 ] && run_logs=()
  for ((run = 1; run <= runs; run++)); do
    write_config "$run"
    mapfile -t assignments < <(for_run run_environment "$run")
    timeout --kill-after=5 "$limit" env "${assignments[@]}" "${command[@]}" \
      > "$user_dir/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 124 ] && fail "run $run: no exit within ${limit}s"
    [ "$status" -eq "$expected_exit" ] || fail "run $run: exit code $status, expected $expected_exit"
    if [ "$runs" -gt 1 ]; then
      run_logs+=("$user_dir/logs/quelmar.run$run.log")
      cp "$log" "${run_logs[-1]}" 2>/dev/null
    fi
  done
fi

for run_log in "${run_logs[@]}"; do
  [ -f "$run_log" ] || fail "no log at $run_log"
  if [ "$want_result" -eq 1 ]; then
    grep -qE '^.*DEMO RESULT [1-9][0-9]* passed, 0 failed' "$run_log" ||
      fail "no 'DEMO RESULT n passed, 0 failed' line in $run_log"
  fi
done
if grep -E 'DEMO .* FAIL' "${run_logs[@]}"; then fail "a check failed"; fi
for pattern in "${log_patterns[@]}"; do
  grep -qE -- "$pattern" "${run_logs[@]}" || fail "log lacks '$pattern'"
done
for pattern in "${absent_patterns[@]}"; do
  if grep -E -- "$pattern" "${run_logs[@]}"; then fail "log has '$pattern'"; fi
done
for pattern in "${stdout_patterns[@]}"; do
  grep -qE -- "$pattern" "$user_dir/stdout.txt" || fail "standard output lacks '$pattern'"
done
for count in "${counts[@]}"; do
  read -r source want pattern <<< "$count"
  case "$source" in
    log) sources=("${run_logs[@]}") ;;
    stdout) sources=("$user_dir/stdout.txt") ;;
    *) sources=("$user_dir/$source") ;;
  esac
  got=$(cat "${sources[@]}" 2>/dev/null | grep -cE -- "$pattern")
  [ "$got" = "$want" ] || fail "$source has $got lines matching '$pattern', expected $want"
done
if [ "$ordered" -eq 1 ]; then
  after=0
  for pattern in "${log_patterns[@]}"; do
    at=$(tail -n "+$((after + 1))" "${run_logs[-1]}" 2>/dev/null | grep -nE -m1 -- "$pattern" | cut -d: -f1)
    if [ -z "$at" ]; then fail "log lacks '$pattern' after line $after"; break; fi
    after=$((after + at))
  done
fi
if [ -n "$same_lines" ]; then
  first_lines="$(grep -E -- "$same_lines" "${run_logs[0]}" 2>/dev/null)"
  [ -n "$first_lines" ] || fail "no line matches '$same_lines'"
  for run_log in "${run_logs[@]:1}"; do
    [ "$(grep -E -- "$same_lines" "$run_log" 2>/dev/null)" = "$first_lines" ] ||
      fail "lines matching '$same_lines' differ between runs ($run_log)"
  done
fi
if [ -n "$differ_lines" ]; then
  first_lines="$(grep -E -- "$differ_lines" "${run_logs[0]}" 2>/dev/null)"
  last_lines="$(grep -E -- "$differ_lines" "${run_logs[-1]}" 2>/dev/null)"
  [ -n "$first_lines" ] && [ -n "$last_lines" ] || fail "no line matches '$differ_lines'"
  [ "$first_lines" != "$last_lines" ] || fail "lines matching '$differ_lines' equal in every run"
fi
for distinct in "${distincts[@]}"; do
  read -r want pattern <<< "$distinct"
  got=$(grep -oE -- "$pattern" "${run_logs[-1]}" 2>/dev/null | sort -u | wc -l)
  [ "$got" -ge "$want" ] || fail "$got different texts match '$pattern', expected at least $want"
done
for path in "${files[@]}"; do
  [ -e "$user_dir/$path" ] || fail "missing $path"
done
for size_check in "${file_sizes[@]}"; do
  read -r path want <<< "$size_check"
  got=$(stat -c %s "$user_dir/$path" 2>/dev/null || echo none)
  [ "$got" = "$want" ] || fail "$path holds $got bytes, expected $want"
done
for loud in "${louds[@]}"; do
  read -r path want level <<< "$loud"
  got=$(od -An -v -td2 -w4 "$user_dir/$path" 2>/dev/null |
    awk -v level="$level" '{ if ($1 > level || -$1 > level || $2 > level || -$2 > level) n++ }
                           END { print n + 0 }')
  [ "$got" -ge "$want" ] || fail "$path holds $got frames beyond +-$level, expected at least $want"
done
for probe in "${probes[@]}"; do
  read -r path region <<< "$probe"
  # shellcheck disable=SC2086 # the region is a list of numbers
  found=$("$(dirname "$runtime")/quelmar_png_probe" "$user_dir/$path" $region 2>&1) ||
    fail "probe $probe: $found"
done
finish
