#!/usr/bin/env bash
# engine_download_latency: the executor's ranged download of a 256 MiB file
# while the reference service delays every request by 20 ms (a fault rule),
# as a service far away would, against curl's single GET of the same file
# under the same delay, best of three interleaved runs each, in one run.
# Prints "engine_download_latency ratio=R" (curl time / ours) first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
work=$TARNWICK_BENCH_WORK/latency
mkdir -p "$work"
size=$((256 * 1024 * 1024))
file=$work/file.bin
bench_random_file "$file" "$size"

faults=$work/faults
: >"$faults"
bench_engine_serve --faults "$faults"
trap 'kill $bench_server_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$bench_data"' EXIT
now() { date +%s.%N; }
md5=$(openssl md5 -r "$file" | cut -d' ' -f1)
curl -sf -o /dev/null -X POST -H "Authorization: $bench_authorization" -H "X-Device-Id: $bench_device" -H "x-zks-app-type: file" \
  -H "x-zks-uptype: 2" -H "x-zks-file-write-range: 0-$((size - 1))" -H "Expect:" \
  -T "$file" "$bench_storage/FILE/far.bin?md5=$md5&size=$size"

# From here on every request waits 20 ms before it is answered.
echo '* .* delay 20' >"$faults"
curl_best="" ours_best="" ours_line=""
for _ in 1 2 3; do
  t0=$(now)
  curl -sf -o /dev/null -H "Authorization: $bench_authorization" -H "X-Device-Id: $bench_device" -H "x-zks-app-type: file" \
    "$bench_storage/FILE/far.bin"
  t1=$(now)
  c=$(echo "$t1 - $t0" | bc -l)
  line=$(bench_run download /FILE/far.bin /dev/null "$size")
  o=$(echo "$line" | bench_seconds)
  if [ -z "$curl_best" ] || [ "$(echo "$c < $curl_best" | bc -l)" = 1 ]; then curl_best=$c; fi
  if [ -z "$ours_best" ] || [ "$(echo "$o < $ours_best" | bc -l)" = 1 ]; then ours_best=$o; ours_line=$line; fi
done
printf 'engine_download_latency ratio=%.2f curl_s=%.3f ours_s=%.3f delay_ms=20 %s\n' \
  "$(echo "$curl_best / $ours_best" | bc -l)" "$curl_best" "$ours_best" "$ours_line"
