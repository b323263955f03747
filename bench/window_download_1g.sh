#!/usr/bin/env bash
# window_download_1g: a 1 GiB file downloaded from the file window (offscreen,
# progress sheet showing) against tarnwick-cli get of the same file, in the
# same run, best of two interleaved runs each. Prints
# "window_download_1g ratio=R" (command line time / window time) first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
[ -x "$TARNWICK_BIN/bench_window_download_1g" ] || { echo "window_download_1g: built without the desktop client"; exit 0; }
work=$TARNWICK_BENCH_WORK/window-download
mkdir -p "$work"
big=$TARNWICK_BENCH_WORK/engine/big.bin
mkdir -p "$(dirname "$big")"
bench_random_file "$big" 1073741824

data=$(mktemp -d)
home=$(mktemp -d)
bench_server_pid=""
cleanup() {
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$data" "$home" "$work/cli.bin" "$work/window.bin"
}
trap cleanup EXIT
cli="$TARNWICK_BIN/tarnwick-cli"
bench_add_user "$data"
bench_serve "$data" --max-request 2147483648
storage=$bench_storage
auth=$bench_auth

export XDG_DATA_HOME="$home/cli"
bench_cli_signin
"$cli" put "$big" "My Folder" >/dev/null 2>&1

window() {
  XDG_DATA_HOME="$home/window" QT_QPA_PLATFORM=offscreen \
    "$TARNWICK_BIN/bench_window_download_1g" "$storage" "$auth" bench bench bench big.bin "$work/window.bin"
}
seconds() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }

cli_best="" window_best="" window_line=""
for _ in 1 2; do
  rm -f "$work/cli.bin" "$work/window.bin"
  t=$(bench_elapsed_ns "$cli" get "My Folder/big.bin" "$work/cli.bin")
  cmp -s "$big" "$work/cli.bin" || { echo "window_download_1g: the command line's copy differs" >&2; exit 1; }
  line=$(window)
  cmp -s "$big" "$work/window.bin" || { echo "window_download_1g: the window's copy differs" >&2; exit 1; }
  w=$(echo "$line" | seconds)
  if [ -z "$cli_best" ] || [ "$t" -lt "$cli_best" ]; then cli_best=$t; fi
  if [ -z "$window_best" ] || awk -v a="$w" -v b="$window_best" 'BEGIN { exit !(a < b) }'; then window_best=$w; window_line=$line; fi
done
cli_time=$(awk -v ns="$cli_best" 'BEGIN { printf "%.3f", ns / 1e9 }')
ratio=$(awk -v a="$cli_time" -v b="$window_best" 'BEGIN { printf "%.2f", a / b }')
echo "window_download_1g ratio=$ratio"
echo "window_download_1g cli_seconds=$cli_time window_seconds=$window_best $window_line"
