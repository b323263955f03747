#!/usr/bin/env bash
# A 1 GiB local file copied by `cp` into `tarnwick-cli mount` and synced
# (`sync FILE`, which returns once the service has committed it; the mount's
# write-back is an hour, so only the sync can send it), beside
# `tarnwick-cli put` of the same file, best of three interleaved runs each,
# each into a folder of its own. Prints "mount_write_1g ratio=R" (put time /
# mount time) first, then the raw figures.
# MOUNT_BENCH_BYTES makes the file smaller for a quick look.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
bench_mount_possible mount_write_1g || exit 0
size=${MOUNT_BENCH_BYTES:-$((1024 * 1024 * 1024))}
file="$TARNWICK_BENCH_WORK/mount_write_1g.bin"
bench_random_file "$file" "$size"
name=$(basename "$file")
work=$(mktemp -d)
bench_server_pid=""
cleanup() {
  bench_unmount
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bench_add_user "$work/data"
bench_serve "$work/data" --max-file $((4 * size))
export XDG_DATA_HOME="$work/home"
bench_cli_signin
cli="$TARNWICK_BIN/tarnwick-cli"

# The size the service lists for the one file in FOLDER, or nothing.
listed_size() { "$cli" ls --json "My Folder/$1" 2>/dev/null | grep -o '"Size": *[0-9]*' | grep -o '[0-9]*$' || true; }

best_put="" best_mount=""
for run in 1 2 3; do
  "$cli" mkdir "My Folder/put$run" "My Folder/mount$run" >/dev/null 2>&1
  start=$(date +%s%N)
  "$cli" put "$file" "My Folder/put$run" >/dev/null 2>&1
  took=$(( $(date +%s%N) - start ))
  [ -z "$best_put" ] || [ "$took" -lt "$best_put" ] && best_put=$took

  bench_mount "$work/mnt" "$work/cache" --write-back 1h
  target="$work/mnt/My Folder/mount$run/$name"
  start=$(date +%s%N)
  cp "$file" "$target"
  sync "$target"
  took=$(( $(date +%s%N) - start ))
  committed=$(listed_size "mount$run")
  bench_unmount
  if [ "$committed" != "$size" ]; then
    echo "mount_write_1g: the service had ${committed:-nothing} for the synced file, not $size bytes" >&2
    exit 1
  fi
  [ -z "$best_mount" ] || [ "$took" -lt "$best_mount" ] && best_mount=$took
  "$cli" --yes rm "My Folder/put$run" "My Folder/mount$run" >/dev/null 2>&1
done
echo "mount_write_1g ratio=$(bench_ratio "$best_put" "$best_mount")"
echo "bytes=$size put_seconds=$(bench_seconds_of "$best_put") mount_seconds=$(bench_seconds_of "$best_mount")"
