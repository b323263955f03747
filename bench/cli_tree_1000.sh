#!/usr/bin/env bash
# tarnwick-cli fetching a folder of 1,000 files of 16 KiB from the reference
# service, beside curl fetching the same 1,000 files in one process on
# kept-alive connections (curl -K), best of three interleaved runs each.
# Prints "cli_tree_1000 ratio=R" (curl time / tarnwick-cli time) first,
# then the raw figures. The command line's time includes its sign-in and
# the folder listing.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
count=1000
work=$(mktemp -d)
bench_server_pid=""
cleanup() {
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cli="$TARNWICK_BIN/tarnwick-cli"
bench_add_user "$work/data"
bench_serve "$work/data"

# The command line's own application folder, signed in.
export XDG_DATA_HOME="$work/home"
bench_cli_signin

# 1,000 files of 16 KiB, uploaded by the command line itself, and
# curl's list of the same transfers.
bench_tree_and_curl_list "$work" "$count"

# Both must bring back every byte before anything is timed.
"$cli" get "My Folder/tree" "$work/cli" 2>/dev/null
curl -s -K "$work/curl.conf"
diff -r "$work/tree" "$work/cli" >/dev/null || { echo "cli_tree_1000: the command line's copy differs" >&2; exit 1; }
diff -r "$work/tree" "$work/curl" >/dev/null || { echo "cli_tree_1000: curl's copy differs" >&2; exit 1; }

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
echo "cli_tree_1000 ratio=$ratio"
echo "cli_tree_1000 curl_seconds=$curl_time cli_seconds=$cli_time files=$count bytes_each=16384"
