#!/usr/bin/env bash
# engine_download_1g and engine_upload_1g: the executor's ranged transfers of a
# 1 GiB file against curl moving the same bytes to and from the reference
# service in one request, in the same run, best of four rounds each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
work=$TARNWICK_BENCH_WORK/engine
mkdir -p "$work"
big=$work/big.bin
bench_random_file "$big" 1073741824

bench_engine_serve
trap 'kill $bench_server_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$bench_data"' EXIT
now() { date +%s.%N; }

# Best of three interleaved runs each, every run starting with the earlier
# runs' writes on disk, so neither tool pays for the other's writeback.
best() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
curl_up="" ours_up="" curl_down="" ours_down=""
# Each round uploads under new names: a file already whole on the service
# is not sent again.
# curl's upload: the digest by openssl, then the whole file as one chunk.
curl_upload() {
  sync
  t0=$(now)
  md5=$(openssl md5 -r "$big" | cut -d' ' -f1)
  curl -sf -o /dev/null -X POST -H "Authorization: $bench_authorization" -H "X-Device-Id: $bench_device" -H "x-zks-app-type: file" \
    -H "x-zks-uptype: 2" -H "x-zks-file-write-range: 0-1073741823" -H "Expect:" \
    -T "$big" "$bench_storage/FILE/curl-$1.bin?md5=$md5&size=1073741824"
  t1=$(now)
  curl_up=$(best "$curl_up" "$(echo "$t1 - $t0" | bc -l)")
}
ours_upload() {
  sync
  ours_up_line=$(bench_run upload "$big" "/FILE/ours-$1.bin")
  ours_up=$(best "$ours_up" "$(echo "$ours_up_line" | bench_seconds)")
}
curl_download() {
  sync
  t0=$(now)
  curl -sf -o /dev/null -H "Authorization: $bench_authorization" -H "X-Device-Id: $bench_device" -H "x-zks-app-type: file" "$bench_storage/FILE/curl-$1.bin"
  t1=$(now)
  curl_down=$(best "$curl_down" "$(echo "$t1 - $t0" | bc -l)")
}
ours_download() {
  sync
  ours_down_line=$(bench_run download "/FILE/curl-$1.bin" /dev/null 1073741824)
  ours_down=$(best "$ours_down" "$(echo "$ours_down_line" | bench_seconds)")
}
# The tool that goes second meets the memory the first one's gigabyte has
# just taken (an upload into a fresh data folder ran up to half again as
# fast as one right after the other tool's), so the order changes with
# every round and each tool goes first in half of them.
for round in 1 2 3 4; do
  if [ $((round % 2)) = 1 ]; then
    curl_upload "$round"; ours_upload "$round"; curl_download "$round"; ours_download "$round"
  else
    ours_upload "$round"; curl_upload "$round"; ours_download "$round"; curl_download "$round"
  fi
done

printf 'engine_download_1g ratio=%.2f curl_s=%.3f ours_s=%.3f %s\n' "$(echo "$curl_down / $ours_down" | bc -l)" "$curl_down" "$ours_down" "$ours_down_line"
printf 'engine_upload_1g ratio=%.2f curl_with_md5_s=%.3f ours_s=%.3f %s\n' "$(echo "$curl_up / $ours_up" | bc -l)" "$curl_up" "$ours_up" "$ours_up_line"
