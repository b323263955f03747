#!/usr/bin/env bash
# A 1 GiB file fetched as 1,024 ranged GETs of 1 MiB by one curl process
# with keep-alive, from the reference service (tarnwick-server) and from
# nginx serving the same file, best of five interleaved runs each (the
# machine is shared), in one run.
# Prints "service_range_1g ratio=R" (nginx time / service time) first, then
# the raw figures.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
file="$TARNWICK_BENCH_WORK/service_range_1g.bin"
size=$((1024 * 1024 * 1024))
chunk=$((1024 * 1024))
bench_random_file "$file" "$size"

work=$(mktemp -d)
nginx_pid=""
bench_server_pid=""
cleanup() {
  for pid in "$nginx_pid" "$bench_server_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The service, holding the file uploaded in one request.
server="$TARNWICK_BIN/tarnwick-server"
"$server" admin --data "$work/data" add-company bench
"$server" admin --data "$work/data" add-user bench bench bench
bench_serve "$work/data" --max-request $((size + 1))
storage=$bench_storage
authorization=$(bench_authorization "$bench_auth" bench bench bench)
md5=$(md5sum "$file" | cut -d' ' -f1)
status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "Authorization: $authorization" -H 'X-Device-Id: bench' \
  -H 'x-zks-uptype: 2' -H "x-zks-file-write-range: 0-$((size - 1))" -H 'Content-Type: application/octet-stream' \
  -T "$file" "$storage/FILE/big.bin?md5=$md5&size=$size")
[ "$status" = 200 ] || { echo "service_range_1g: upload answered $status" >&2; exit 1; }
# The upload's gigabyte reaches the disk before any timing, so writeback
# takes no share of the machine from either peer.
sync

# nginx on the same file.
port=$(bench_free_port)
mkdir -p "$work/nginx/tmp"
ln -s "$file" "$work/nginx/big.bin"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
master_process off;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  sendfile on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $work/nginx;
  }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break; sleep 0.05; done

# One curl config per peer: 1,024 transfers, each with its own range, on
# connections the one process keeps alive.
make_config() {
  local url=$1 extra=$2 out=$3 i
  : >"$out"
  for i in $(seq 0 1023); do
    {
      echo "url = \"$url\""
      echo "header = \"range: bytes=$((i * chunk))-$(((i + 1) * chunk - 1))\""
      if [ -n "$extra" ]; then printf '%s\n' "$extra"; fi
      echo "output = \"/dev/null\""
      echo 'write-out = "%{size_download}\n"'
      if [ "$i" -lt 1023 ]; then echo "next"; fi
    } >>"$out"
  done
}
make_config "http://127.0.0.1:$port/big.bin" "" "$work/nginx.curl"
make_config "$storage/FILE/big.bin" "header = \"Authorization: $authorization\"
header = \"X-Device-Id: bench\"" "$work/service.curl"

# Checks that every range came back whole before timing anything.
check() {
  local got
  got=$(curl -s -K "$1" | awk '{ s += $1 } END { print s }')
  [ "$got" = "$size" ] || { echo "service_range_1g: $2 sent $got bytes" >&2; exit 1; }
}
check "$work/nginx.curl" nginx
check "$work/service.curl" service

# Five rounds, each timing nginx then the service, so both meet the same
# load of the shared machine; the best time of each counts.
nginx_best="" service_best=""
for _ in 1 2 3 4 5; do
  n=$(bench_elapsed_ns curl -s -K "$work/nginx.curl")
  s=$(bench_elapsed_ns curl -s -K "$work/service.curl")
  if [ -z "$nginx_best" ] || [ "$n" -lt "$nginx_best" ]; then nginx_best=$n; fi
  if [ -z "$service_best" ] || [ "$s" -lt "$service_best" ]; then service_best=$s; fi
done
nginx_time=$(awk -v ns="$nginx_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
service_time=$(awk -v ns="$service_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
ratio=$(awk -v a="$nginx_time" -v b="$service_time" 'BEGIN { printf "%.3f", a / b }')
echo "service_range_1g ratio=$ratio"
echo "service_range_1g nginx_seconds=$nginx_time service_seconds=$service_time requests=1024 bytes=$size"
