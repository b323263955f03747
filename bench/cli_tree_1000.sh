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

bench_add_user "$work/data"
bench_serve "$work/data"

# The command line's own application folder, signed in.
export XDG_DATA_HOME="$work/home"
bench_cli_signin

# 1,000 files of 16 KiB, uploaded by the command line itself, and
# curl's list of the same transfers.
bench_tree_and_curl_list "$work" "$count"

bench_tree_race cli_tree_1000 "$work" "files=$count bytes_each=16384"
