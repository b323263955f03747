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

cli="$TARNWICK_BIN/tarnwick-cli"
bench_add_user "$work/data"
# The service reads its rules at every request: empty while the files are
# put in place, the delay once anything is timed.
: >"$work/faults"
bench_serve "$work/data" --faults "$work/faults"

export XDG_DATA_HOME="$work/home"
bench_cli_signin

bench_tree_and_curl_list "$work" "$count"

echo "* / delay $delay_ms" >"$work/faults"

# Both must bring back every byte before anything is timed.
"$cli" get "My Folder/tree" "$work/cli" 2>/dev/null
curl -s -K "$work/curl.conf"
diff -r "$work/tree" "$work/cli" >/dev/null || { echo "cli_tree_latency: the command line's copy differs" >&2; exit 1; }
diff -r "$work/tree" "$work/curl" >/dev/null || { echo "cli_tree_latency: curl's copy differs" >&2; exit 1; }

curl_best="" cli_best=""
for _ in 1 2 3; do
  rm -rf "$work/curl" "$work/cli"
  mkdir -p "$work/curl"
  c=$(bench_elapsed_ns curl -s -K "$work/curl.conf")
  t=$(bench_elapsed_ns "$cli" get "My Folder/tree" "$work/cli")
  if [ -z "$curl_best" ] || [ "$c" -lt "$curl_best" ]; then curl_best=$c; fi
  if [ -z "$cli_best" ] || [ "$t" -lt "$cli_best" ]; then cli_best=$t; fi
done
curl_time=$(awk -v ns="$curl_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
cli_time=$(awk -v ns="$cli_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
ratio=$(awk -v a="$curl_time" -v b="$cli_time" 'BEGIN { printf "%.3f", a / b }')
echo "cli_tree_latency ratio=$ratio"
echo "cli_tree_latency curl_seconds=$curl_time cli_seconds=$cli_time files=$count bytes_each=16384 delay_ms=$delay_ms"
