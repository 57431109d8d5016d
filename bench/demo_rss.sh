#!/usr/bin/env bash
# The demo title's footprint: the peak resident memory of a headless run of the game with a whole
# fight's input, and the median wall time of five start-ups that stop after the probe.
#
#   bench/demo_rss.sh [runtime]     (default: build/bin/quelmar beside this script's repository)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
runtime="${1:-$root/build/bin/quelmar}"
[ -x "$runtime" ] || { echo "demo_rss: runtime '$runtime' not built" >&2; exit 2; }

user_dir="$(mktemp -d "${TMPDIR:-/tmp}/quelmar-demo-rss.XXXXXX")"
trap 'rm -rf "$user_dir"' EXIT
mkdir -p "$user_dir/saves/SAVEDATA00"
printf 'scene=game\n' > "$user_dir/saves/SAVEDATA00/demo.cfg"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QUELMAR_UNCAPPED=1

# Through the menus into rWilds, walk right into player 2 and attack every 12 frames.
autopress="30:0x4000,60:0x4000,90:0x4000,120:0x4000,150:0x40,180:0x4000,190:0x20:400"
for ((frame = 300; frame <= 540; frame += 12)); do autopress+=",$frame:0x8000"; done

QUELMAR_AUTOPRESS="$autopress" /usr/bin/time -f '%M' -o "$user_dir/peak_kb" \
  "$runtime" --no-prompt --user-dir "$user_dir" --max-frames 600 > /dev/null 2>&1
peak_kb="$(cat "$user_dir/peak_kb")"
awk -v kb="$peak_kb" 'BEGIN { printf "ratio demo_title_peak_mb %.2f (target <= 150)\n", kb / 1024 }'

# Timed with the shell's own clock in microseconds (its decimal mark follows the locale): forking
# date around each start took about as long as the start itself.
starts=()
for _ in 1 2 3 4 5; do
  begin="$EPOCHREALTIME"
  QUELMAR_PROBE_ONLY=1 "$runtime" --no-prompt --user-dir "$user_dir" > /dev/null 2>&1
  end="$EPOCHREALTIME"
  starts+=($(( ${end/[.,]/} - ${begin/[.,]/} )))
done
median_us="$(printf '%s\n' "${starts[@]}" | sort -n | sed -n 3p)"
awk -v us="$median_us" 'BEGIN { printf "ratio probe_only_start_ms %.2f (target <= 20)\n", us / 1000 }'
