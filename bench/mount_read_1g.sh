#!/usr/bin/env bash
# A 1 GiB file on the reference service read by `cat` through
# `tarnwick-cli mount` (a fresh mount each run, so nothing is cached) and
# fetched by `tarnwick-cli get`, best of three interleaved runs each.
# Prints "mount_read_1g ratio=R" (get time / mount time) first, then the raw
# figures and the mount's peak memory above its idle size.
# MOUNT_BENCH_BYTES makes the file smaller for a quick look.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
bench_mount_possible mount_read_1g || exit 0
size=${MOUNT_BENCH_BYTES:-$((1024 * 1024 * 1024))}
file="$TARNWICK_BENCH_WORK/mount_read_1g.bin"
bench_random_file "$file" "$size"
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
"$cli" put "$file" "My Folder" >/dev/null 2>&1

best_get="" best_mount="" peak_kib=0
for _ in 1 2 3; do
  rm -f "$work/got.bin"
  start=$(date +%s%N)
  "$cli" get "My Folder/$(basename "$file")" "$work/got.bin" >/dev/null 2>&1
  took=$(( $(date +%s%N) - start ))
  rm -f "$work/got.bin"
  [ -z "$best_get" ] || [ "$took" -lt "$best_get" ] && best_get=$took

  bench_mount "$work/mnt" "$work/cache"
  idle=$(bench_memory_kib "$bench_mount_pid" VmRSS)
  start=$(date +%s%N)
  cat "$work/mnt/My Folder/$(basename "$file")" >/dev/null
  took=$(( $(date +%s%N) - start ))
  hwm=$(bench_memory_kib "$bench_mount_pid" VmHWM)
  bench_unmount
  [ -z "$best_mount" ] || [ "$took" -lt "$best_mount" ] && best_mount=$took
  [ $((hwm - idle)) -gt "$peak_kib" ] && peak_kib=$((hwm - idle))
done
echo "mount_read_1g ratio=$(bench_ratio "$best_get" "$best_mount")"
echo "bytes=$size get_seconds=$(bench_seconds_of "$best_get") mount_seconds=$(bench_seconds_of "$best_mount") mount_peak_above_idle_kib=$peak_kib"
