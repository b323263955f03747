#!/usr/bin/env bash
# tarnwick-cli fetching a folder of 200 files of 16 KiB from the reference
# service while the service holds every request for 20 ms (a fault rule), as
# a service far away would, beside curl fetching the same 200 files one
# after another in one process (curl -K) under the same delay; best of three
# interleaved runs each. Prints "cli_tree_latency ratio=R" (curl time /
# tarnwick-cli time) first, then the raw figures. The command line's time
# includes its sign-in and the folder listing, each delayed as well.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
count=200
delay_ms=20
work=$(mktemp -d)
bench_server_pid=""
cleanup() {
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bench_add_user "$work/data"
# The service reads its rules at every request: empty while the files are
# put in place, the delay once anything is timed.
: >"$work/faults"
bench_serve "$work/data" --faults "$work/faults"

export XDG_DATA_HOME="$work/home"
bench_cli_signin

bench_tree_and_curl_list "$work" "$count"

echo "* / delay $delay_ms" >"$work/faults"

bench_tree_race cli_tree_latency "$work" "files=$count bytes_each=16384 delay_ms=$delay_ms"
