#!/usr/bin/env bash
# MD5 of a 512 MiB file from the page cache: `openssl md5` against our
# Digest::fileMD5 (bench_md5_file), best of three runs each, whole processes
# timed alike. Prints "md5_file ratio=R" (openssl time / our time) first.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
file="$TARNWICK_BENCH_WORK/md5_file.bin"
size=$((512 * 1024 * 1024))
bench_random_file "$file" "$size"

# Prints the shortest wall time in seconds of three runs of the command.
best_of3() {
  local best="" start end i
  for i in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

openssl_time=$(best_of3 openssl md5 -r "$file")
ours_time=$(best_of3 "$TARNWICK_BIN/bench_md5_file" "$file")
openssl_digest=$(openssl md5 -r "$file" | cut -c1-32)
ours_out=$("$TARNWICK_BIN/bench_md5_file" "$file")
ours_digest=${ours_out%% *}
if [ "$openssl_digest" != "$ours_digest" ]; then
  echo "md5_file: digests differ: openssl $openssl_digest, ours $ours_digest" >&2
  exit 1
fi
ratio=$(awk -v a="$openssl_time" -v b="$ours_time" 'BEGIN { printf "%.3f", a / b }')
echo "md5_file ratio=$ratio"
echo "md5_file openssl_seconds=$openssl_time ours_seconds=$ours_time bytes=$size digest=$ours_digest"
