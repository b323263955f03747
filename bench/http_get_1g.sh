#!/usr/bin/env bash
# A 1 GiB file from nginx on loopback: fetched whole by `curl -o /dev/null`
# and by our ASIHTTPRequest as 1,024 ranged GETs of 1 MiB on kept-alive
# connections (bench_http_get_1g), best of five runs each (loopback
# figures swing with the machine's load), whole processes
# timed alike. Prints "http_get_1g ratio=R" (curl time / our time) first,
# then the raw figures with our peak memory above the idle size.
set -euo pipefail
: "${TARNWICK_BIN:?}" "${TARNWICK_BENCH_WORK:?}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
file="$TARNWICK_BENCH_WORK/http_get_1g.bin"
size=$((1024 * 1024 * 1024))
bench_random_file "$file" "$size"

conf=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$conf"
}
trap cleanup EXIT

port=$(bench_free_port)

mkdir -p "$conf/tmp"
ln -s "$file" "$conf/big.bin"
# nginx never sends "max=" in Keep-Alive by itself; the client reuses a
# connection only when the server allows at least six requests on it.
cat >"$conf/nginx.conf" <<CONF
worker_processes 1;
master_process off;
error_log $conf/error.log;
pid $conf/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $conf/tmp/body;
  proxy_temp_path $conf/tmp/proxy;
  fastcgi_temp_path $conf/tmp/fastcgi;
  uwsgi_temp_path $conf/tmp/uwsgi;
  scgi_temp_path $conf/tmp/scgi;
  sendfile on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  add_header Keep-Alive "timeout=65, max=100000" always;
  server {
    listen 127.0.0.1:$port;
    root $conf;
  }
}
CONF
/usr/sbin/nginx -p "$conf" -c "$conf/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break
  sleep 0.05
done
url="http://127.0.0.1:$port/big.bin"

# Prints the shortest wall time in seconds of five runs of the command.
best_of5() {
  local best="" start end i
  for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

curl_time=$(best_of5 curl -s -o /dev/null "$url")
ours_time=$(best_of5 "$TARNWICK_BIN/bench_http_get_1g" "$url" "$size")
ours_out=$("$TARNWICK_BIN/bench_http_get_1g" "$url" "$size")
ratio=$(awk -v a="$curl_time" -v b="$ours_time" 'BEGIN { printf "%.3f", a / b }')
echo "http_get_1g ratio=$ratio"
echo "http_get_1g curl_seconds=$curl_time ours_seconds=$ours_time bytes=$size $ours_out"
