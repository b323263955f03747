#!/usr/bin/env bash
# A folder of 1,000 files of 16 KiB copied out of `tarnwick-cli mount` by
# `cp -r` (a fresh mount each run, so nothing is cached) and fetched by
# `tarnwick-cli get`, best of three interleaved runs each. Prints
# "mount_tree_1000 ratio=R" (get time / mount time) first, then the raw
# figures.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
bench_mount_possible mount_tree_1000 || exit 0
count=1000
work=$(mktemp -d)
bench_server_pid=""
cleanup() {
  bench_unmount
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bench_add_user "$work/data"
bench_serve "$work/data"
export XDG_DATA_HOME="$work/home"
bench_cli_signin
cli="$TARNWICK_BIN/tarnwick-cli"
bench_tree_and_curl_list "$work" "$count"

best_get="" best_mount=""
for _ in 1 2 3; do
  rm -rf "$work/got" "$work/copied"
  start=$(date +%s%N)
  "$cli" get "My Folder/tree" "$work/got" >/dev/null 2>&1
  took=$(( $(date +%s%N) - start ))
  [ -z "$best_get" ] || [ "$took" -lt "$best_get" ] && best_get=$took

  bench_mount "$work/mnt" "$work/cache"
  start=$(date +%s%N)
  cp -r "$work/mnt/My Folder/tree" "$work/copied"
  took=$(( $(date +%s%N) - start ))
  bench_unmount
  [ -z "$best_mount" ] || [ "$took" -lt "$best_mount" ] && best_mount=$took
  for copy in got copied; do
    diff -r "$work/tree" "$work/$copy" >/dev/null || { echo "mount_tree_1000: the $copy tree differs" >&2; exit 1; }
  done
done
echo "mount_tree_1000 ratio=$(bench_ratio "$best_get" "$best_mount")"
echo "files=$count bytes_each=16384 get_seconds=$(bench_seconds_of "$best_get") mount_seconds=$(bench_seconds_of "$best_mount")"
