#!/usr/bin/env bash
# `ls -l` of a folder of 10,000 entries through `tarnwick-cli mount`: cold
# (the first look of a fresh mount) beside the service's listing request
# alone (curl on the same folder), and warm (again, within the mount's
# listing time) beside cold; best of three runs each. Prints
# "mount_ls_10k ratio=R" (listing time / cold time), then
# "mount_ls_10k_warm ratio=W" (cold time / warm time), then the raw figures.
# The folder is made once and kept in the bench work folder.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
bench_mount_possible mount_ls_10k || exit 0
count=10000
data="$TARNWICK_BENCH_WORK/mount-ls-data"
work=$(mktemp -d)
bench_server_pid=""
cleanup() {
  bench_unmount
  if [ -n "$bench_server_pid" ]; then kill "$bench_server_pid" 2>/dev/null || true; wait "$bench_server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

[ -f "$data/made" ] || { rm -rf "$data"; bench_add_user "$data"; }
bench_serve "$data"
export XDG_DATA_HOME="$work/home"
bench_cli_signin
authorization=$(bench_authorization "$bench_auth" bench bench bench)
if [ ! -f "$data/made" ]; then
  # Made by curl in one process on a kept-alive connection.
  first=1
  for i in $(seq -w 1 "$count"); do
    [ "$first" = 1 ] || echo "next"
    first=0
    echo "url = \"$bench_storage/FOLDER/big/entry-$i\""
    echo "request = POST"
    echo "header = \"Authorization: $authorization\""
    echo "header = \"X-Device-Id: bench\""
    echo "header = \"x-zks-app-type: folder\""
    echo "output = \"/dev/null\""
  done >"$work/make.conf"
  curl -s -X POST -H "Authorization: $authorization" -H "X-Device-Id: bench" -H "x-zks-app-type: folder" "$bench_storage/FOLDER/big" >/dev/null
  curl -s -K "$work/make.conf"
  touch "$data/made"
fi
listing() { curl -s -H "Authorization: $authorization" -H "X-Device-Id: bench" "$bench_storage/FOLDER/big"; }
listed=$(listing | grep -o '<Contents>' | wc -l)
[ "$listed" -eq "$count" ] || { echo "mount_ls_10k: the folder holds $listed entries, not $count" >&2; exit 1; }

best_list="" best_cold="" best_warm=""
for _ in 1 2 3; do
  took=$(bench_elapsed_ns listing)
  [ -z "$best_list" ] || [ "$took" -lt "$best_list" ] && best_list=$took

  bench_mount "$work/mnt" "$work/cache"
  folder="$work/mnt/My Folder/big"
  took=$(bench_elapsed_ns ls -l "$folder")
  [ -z "$best_cold" ] || [ "$took" -lt "$best_cold" ] && best_cold=$took
  took=$(bench_elapsed_ns ls -l "$folder")
  [ -z "$best_warm" ] || [ "$took" -lt "$best_warm" ] && best_warm=$took
  shown=$(ls -l "$folder" | grep -c ' entry-')
  bench_unmount
  [ "$shown" -eq "$count" ] || { echo "mount_ls_10k: ls -l showed $shown entries, not $count" >&2; exit 1; }
done
echo "mount_ls_10k ratio=$(bench_ratio "$best_list" "$best_cold")"
echo "mount_ls_10k_warm ratio=$(bench_ratio "$best_cold" "$best_warm")"
echo "entries=$count listing_seconds=$(bench_seconds_of "$best_list") cold_seconds=$(bench_seconds_of "$best_cold") warm_seconds=$(bench_seconds_of "$best_warm")"
