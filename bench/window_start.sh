#!/usr/bin/env bash
# window_start: see bench/window_start.cpp. The desktop client from its start
# to the login window shown plus from Sign In to the first column listed,
# beside tarnwick-cli login + ls of the same account (two programs started,
# as a person would type them); best of three interleaved runs each, every
# run with a fresh application folder. Prints "window_start ratio=R" (window
# time / command line time; the target is 1.5 or less) first, then the raw
# figures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
[ -x "$TARNWICK_BIN/bench_window_start" ] || { echo "window_start: built without the desktop client"; exit 0; }
work=$(mktemp -d)
bench_server_pid=""
cleanup() {
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bench_add_user "$work/data"
bench_serve "$work/data"
export XDG_DATA_HOME="$work/home"
bench_cli_signin
echo listed >"$work/first.txt"
"$TARNWICK_BIN/tarnwick-cli" put "$work/first.txt" "My Folder" >/dev/null 2>&1

# The server addresses, written into a fresh application folder before
# either program's clock starts; both programs read the same configuration.
point_at() {
  local home=$1
  XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" config set serverIP 127.0.0.1 >/dev/null
  XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" config set serverPort "${bench_storage##*:}" >/dev/null
  XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" config set loginServerIP 127.0.0.1 >/dev/null
  XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" config set loginServerPort "${bench_auth##*:}" >/dev/null
  XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" config set useHttps 0 >/dev/null
}

cli_run() {
  local home=$1
  point_at "$home"
  local start end
  start=$(date +%s%N)
  echo bench | XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" login bench bench --password-stdin >/dev/null 2>&1
  XDG_DATA_HOME=$home "$TARNWICK_BIN/tarnwick-cli" ls "My Folder" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

window_best="" cli_best="" shown_best="" signin_best=""
for run in 1 2 3; do
  home="$work/window-$run"
  mkdir -p "$home"
  point_at "$home"
  line=$(XDG_DATA_HOME=$home QT_QPA_PLATFORM=offscreen "$TARNWICK_BIN/bench_window_start" "$bench_storage" "$bench_auth" bench bench bench "$(date +%s%N)" 2>"$work/window.err") ||
    { cat "$work/window.err" >&2; exit 1; }
  shown=$(sed -n 's/.*login_shown_s=\([0-9.]*\).*/\1/p' <<<"$line")
  signin=$(sed -n 's/.*signed_in_s=\([0-9.]*\).*/\1/p' <<<"$line")
  total=$(awk -v a="$shown" -v b="$signin" 'BEGIN { printf "%.0f", (a + b) * 1e9 }')
  if [ -z "$window_best" ] || [ "$total" -lt "$window_best" ]; then window_best=$total shown_best=$shown signin_best=$signin; fi
  t=$(cli_run "$work/cli-$run")
  if [ -z "$cli_best" ] || [ "$t" -lt "$cli_best" ]; then cli_best=$t; fi
done
awk -v w="$window_best" -v c="$cli_best" -v s="$shown_best" -v i="$signin_best" \
  'BEGIN { printf "window_start ratio=%.2f window_s=%.3f login_shown_s=%s signed_in_s=%s cli_login_ls_s=%.3f\n", w / c, w / 1e9, s, i, c / 1e9 }'
