#!/usr/bin/env bash
# engine_download_1g and engine_upload_1g: the executor's ranged transfers of a
# 1 GiB file against curl moving the same bytes to and from the reference
# service in one request, in the same run, over four rounds each. The ratio
# is of the medians; the best of each is printed beside it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
work=$TARNWICK_BENCH_WORK/engine
mkdir -p "$work"
big=$work/big.bin
bench_random_file "$big" 1073741824

bench_engine_serve
trap 'kill $bench_server_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$bench_data"' EXIT
now() { date +%s.%N; }

# Every round starts with the earlier rounds' writes on disk, so neither
# tool pays for the other's writeback.
#
# Medians, not the best: on this kind of machine (a virtual one that hands
# freed memory back to its host) a gigabyte written into memory the host
# still backs costs the service half the CPU time of one that is not, and
# which round meets such memory is chance (measured: 1.6 s against 3.5 s of
# service time for the same upload). The best of four rounds then ranks
# that chance, whichever tool it falls to; the median ranks the tools.
curl_up=() ours_up=() curl_down=() ours_down=()
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }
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
  curl_up+=("$(echo "$t1 - $t0" | bc -l)")
}
ours_upload() {
  sync
  ours_up_line=$(bench_run upload "$big" "/FILE/ours-$1.bin")
  ours_up+=("$(echo "$ours_up_line" | bench_seconds)")
}
curl_download() {
  sync
  t0=$(now)
  curl -sf -o /dev/null -H "Authorization: $bench_authorization" -H "X-Device-Id: $bench_device" -H "x-zks-app-type: file" "$bench_storage/FILE/curl-$1.bin"
  t1=$(now)
  curl_down+=("$(echo "$t1 - $t0" | bc -l)")
}
ours_download() {
  sync
  ours_down_line=$(bench_run download "/FILE/curl-$1.bin" /dev/null 1073741824)
  ours_down+=("$(echo "$ours_down_line" | bench_seconds)")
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

report() {
  local name=$1 curl_label=$2 line=$3
  shift 3
  local curl_times=() ours_times=()
  while [ "$1" != -- ]; do curl_times+=("$1"); shift; done
  shift
  ours_times=("$@")
  local cm om cb ob
  cm=$(median "${curl_times[@]}"); om=$(median "${ours_times[@]}")
  cb=$(fastest "${curl_times[@]}"); ob=$(fastest "${ours_times[@]}")
  printf '%s ratio=%.2f %s=%.3f ours_s=%.3f best_ratio=%.2f rounds_curl=%s rounds_ours=%s last: %s\n' "$name" \
    "$(echo "$cm / $om" | bc -l)" "$curl_label" "$cm" "$om" "$(echo "$cb / $ob" | bc -l)" \
    "$(IFS=,; echo "${curl_times[*]}")" "$(IFS=,; echo "${ours_times[*]}")" "$line"
}
report engine_download_1g curl_s "$ours_down_line" "${curl_down[@]}" -- "${ours_down[@]}"
report engine_upload_1g curl_with_md5_s "$ours_up_line" "${curl_up[@]}" -- "${ours_up[@]}"
