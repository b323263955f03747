#!/usr/bin/env bash
# engine_download_latency: the executor's ranged download of a 256 MiB file
# while the reference service delays every request by 20 ms (a fault rule),
# as a service far away would, against curl's single GET of the same file
# under the same delay, best of three interleaved runs each, in one run.
# Prints "engine_download_latency ratio=R" (curl time / ours) first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
bin=$TARNWICK_BIN
work=$TARNWICK_BENCH_WORK/latency
mkdir -p "$work"
size=$((256 * 1024 * 1024))
file=$work/file.bin
bench_random_file "$file" "$size"

data=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$data"' EXIT
faults=$data/faults
: >"$faults"
"$bin/tarnwick-server" admin --data "$data" add-company bench >/dev/null
"$bin/tarnwick-server" admin --data "$data" add-user bench runner pw >/dev/null
coproc SERVER { exec "$bin/tarnwick-server" serve --data "$data" --max-request 2147483648 --faults "$faults"; }
server=$SERVER_PID
read -r _ storage <&"${SERVER[0]}"
read -r _ auth <&"${SERVER[0]}"

run() { "$bin/bench_engine_transfer" "$storage" "$auth" bench runner pw "$@"; }
authorization=$(run authorization)
device="dc09$(printf 'B%.0s' {1..32})"
seconds() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }
now() { date +%s.%N; }
md5=$(openssl md5 -r "$file" | cut -d' ' -f1)
curl -sf -o /dev/null -X POST -H "Authorization: $authorization" -H "X-Device-Id: $device" -H "x-zks-app-type: file" \
  -H "x-zks-uptype: 2" -H "x-zks-file-write-range: 0-$((size - 1))" -H "Expect:" \
  -T "$file" "$storage/FILE/far.bin?md5=$md5&size=$size"

# From here on every request waits 20 ms before it is answered.
echo '* .* delay 20' >"$faults"
curl_best="" ours_best="" ours_line=""
for _ in 1 2 3; do
  t0=$(now)
  curl -sf -o /dev/null -H "Authorization: $authorization" -H "X-Device-Id: $device" -H "x-zks-app-type: file" \
    "$storage/FILE/far.bin"
  t1=$(now)
  c=$(echo "$t1 - $t0" | bc -l)
  line=$(run download /FILE/far.bin /dev/null "$size")
  o=$(echo "$line" | seconds)
  if [ -z "$curl_best" ] || [ "$(echo "$c < $curl_best" | bc -l)" = 1 ]; then curl_best=$c; fi
  if [ -z "$ours_best" ] || [ "$(echo "$o < $ours_best" | bc -l)" = 1 ]; then ours_best=$o; ours_line=$line; fi
done
printf 'engine_download_latency ratio=%.2f curl_s=%.3f ours_s=%.3f delay_ms=20 %s\n' \
  "$(echo "$curl_best / $ours_best" | bc -l)" "$curl_best" "$ours_best" "$ours_line"
