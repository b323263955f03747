#!/usr/bin/env bash
# window_list_10k: see bench/window_list_10k.cpp. The folder of 10,000
# entries is made once and kept in the bench work folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
[ -x "$TARNWICK_BIN/bench_window_list_10k" ] || { echo "window_list_10k: built without the desktop client"; exit 0; }
data=$TARNWICK_BENCH_WORK/window-list-data
home=$(mktemp -d)
if [ ! -f "$data/tarnwick.db" ]; then
  mkdir -p "$data"
  "$TARNWICK_BIN/tarnwick-server" admin --data "$data" add-company bench >/dev/null
  "$TARNWICK_BIN/tarnwick-server" admin --data "$data" add-user bench runner pw >/dev/null
fi
bench_serve "$data"
trap 'kill $bench_server_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$home"' EXIT
XDG_DATA_HOME=$home QT_QPA_PLATFORM=offscreen "$TARNWICK_BIN/bench_window_list_10k" "$bench_storage" "$bench_auth" bench runner pw
