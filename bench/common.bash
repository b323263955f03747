# Pieces the benchmark scripts share; sourced, never run on its own (the
# runner picks up bench/*.sh only).

# Makes FILE hold SIZE random bytes unless it already has that size, then
# reads it once so every run starts from the page cache.
bench_random_file() {
  local file=$1 size=$2
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$size" ]; then
    head -c "$size" /dev/urandom >"$file.part"
    mv "$file.part" "$file"
  fi
  cat "$file" >/dev/null
}

# A loopback port no socket uses, below the range the kernel hands out to
# outgoing connections, so no connection made meanwhile can take it.
bench_free_port() {
  local candidate low
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$low" -gt 21024 ] || low=32768
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % (low - 20000)))
    if ! ss -tanH "sport = :$candidate" | grep -q .; then echo "$candidate"; return; fi
  done
  echo "no free port" >&2
  return 1
}

# Starts the reference service on DATA (more serve options may follow) and
# sets bench_server_pid, bench_storage and bench_auth once it listens.
bench_serve() {
  local data=$1 urls
  shift
  urls=$(mktemp)
  "$TARNWICK_BIN/tarnwick-server" serve --data "$data" --storage-port 0 --auth-port 0 "$@" >"$urls" &
  bench_server_pid=$!
  for _ in $(seq 1 100); do grep -q '^auth ' "$urls" && break; sleep 0.05; done
  bench_storage=$(awk '/^storage /{print $2}' "$urls")
  bench_auth=$(awk '/^auth /{print $2}' "$urls")
  rm -f "$urls"
  [ -n "$bench_auth" ] || { echo "the reference service did not start" >&2; return 1; }
}

# Signs in with curl as device "bench" and prints the four-part
# Authorization value of the storage requests.
bench_authorization() {
  local auth=$1 company=$2 user=$3 password=$4 reply
  reply=$(curl -s -H 'Authorization: ZKS 3f1a9c07d2e84b5a61c0e' -H "KigyoCode: $company" -H "UserPassWord: $password" \
    -H 'X-Device-Id: bench' "$auth/Storage9/QelPrivateStorage/account/$user")
  field() { sed -n "s:.*<$1>\\([^<]*\\)</$1>.*:\\1:p" <<<"$reply"; }
  echo "$(field QelID):$(field VarID):$(field KigyoID):$(field UserKey)"
}

# Wall time of the command in nanoseconds, its output discarded.
bench_elapsed_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

# Makes company "bench" with user "bench" (password "bench", saving it
# allowed) in the data folder DATA of a service not yet started.
bench_add_user() {
  local data=$1
  "$TARNWICK_BIN/tarnwick-server" admin --data "$data" add-company bench >/dev/null
  "$TARNWICK_BIN/tarnwick-server" admin --data "$data" add-user bench bench bench >/dev/null
  "$TARNWICK_BIN/tarnwick-server" admin --data "$data" policy bench x-zks-use-save-password 1 >/dev/null
}

# Points the command line of XDG_DATA_HOME at the service bench_serve
# started and signs in as bench/bench.
bench_cli_signin() {
  local cli="$TARNWICK_BIN/tarnwick-cli"
  "$cli" config set serverIP 127.0.0.1 >/dev/null
  "$cli" config set serverPort "${bench_storage##*:}" >/dev/null
  "$cli" config set loginServerIP 127.0.0.1 >/dev/null
  "$cli" config set loginServerPort "${bench_auth##*:}" >/dev/null
  "$cli" config set useHttps 0 >/dev/null
  echo bench | "$cli" login bench bench --password-stdin >/dev/null 2>&1
}

# COUNT files of 16 KiB under WORK/tree, put into My Folder by the command
# line, and WORK/curl.conf: curl -K fetching the same files one after
# another into WORK/curl on kept-alive connections.
bench_tree_and_curl_list() {
  local work=$1 count=$2 authorization i
  mkdir -p "$work/tree" "$work/curl"
  for i in $(seq -w 1 "$count"); do head -c 16384 /dev/urandom >"$work/tree/f$i.bin"; done
  "$TARNWICK_BIN/tarnwick-cli" put "$work/tree" "My Folder" 2>/dev/null
  authorization=$(bench_authorization "$bench_auth" bench bench bench)
  {
    for i in $(seq -w 1 "$count"); do
      echo "url = \"$bench_storage/FILE/tree/f$i.bin\""
      echo "header = \"Authorization: $authorization\""
      echo "header = \"X-Device-Id: bench\""
      echo "output = \"$work/curl/f$i.bin\""
      if [ "$i" != "$count" ]; then echo "next"; fi
    done
  } >"$work/curl.conf"
}

# Checks that tarnwick-cli and curl (the list bench_tree_and_curl_list
# made under WORK) both bring back the tree whole, then times each three
# times, interleaved, and prints "NAME ratio=R" (curl time / tarnwick-cli
# time) and "NAME curl_seconds=C cli_seconds=T" followed by EXTRA.
bench_tree_race() {
  local name=$1 work=$2 extra=$3 cli="$TARNWICK_BIN/tarnwick-cli" c t curl_best="" cli_best=""
  "$cli" get "My Folder/tree" "$work/cli" 2>/dev/null
  curl -s -K "$work/curl.conf"
  diff -r "$work/tree" "$work/cli" >/dev/null || { echo "$name: the command line's copy differs" >&2; return 1; }
  diff -r "$work/tree" "$work/curl" >/dev/null || { echo "$name: curl's copy differs" >&2; return 1; }
  for _ in 1 2 3; do
    rm -rf "$work/curl" "$work/cli"
    mkdir -p "$work/curl"
    c=$(bench_elapsed_ns curl -s -K "$work/curl.conf")
    t=$(bench_elapsed_ns "$cli" get "My Folder/tree" "$work/cli")
    if [ -z "$curl_best" ] || [ "$c" -lt "$curl_best" ]; then curl_best=$c; fi
    if [ -z "$cli_best" ] || [ "$t" -lt "$cli_best" ]; then cli_best=$t; fi
  done
  local curl_time cli_time
  curl_time=$(awk -v ns="$curl_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
  cli_time=$(awk -v ns="$cli_best" 'BEGIN { printf "%.4f", ns / 1e9 }')
  echo "$name ratio=$(awk -v a="$curl_time" -v b="$cli_time" 'BEGIN { printf "%.3f", a / b }')"
  echo "$name curl_seconds=$curl_time cli_seconds=$cli_time $extra"
}

# For the executor benchmarks: starts the reference service on a new data
# folder with company "bench" and user "runner" (more "serve" options may
# follow), and sets bench_data, bench_server_pid, bench_storage, bench_auth,
# bench_authorization and bench_device. The caller removes bench_data and
# stops the service. bench_run runs bench_engine_transfer as that user.
bench_engine_serve() {
  bench_data=$(mktemp -d)
  "$TARNWICK_BIN/tarnwick-server" admin --data "$bench_data" add-company bench >/dev/null
  "$TARNWICK_BIN/tarnwick-server" admin --data "$bench_data" add-user bench runner pw >/dev/null
  bench_serve "$bench_data" --max-request 2147483648 "$@"
  bench_authorization=$(bench_run authorization)
  bench_device="dc09$(printf 'B%.0s' {1..32})"
}
bench_run() { "$TARNWICK_BIN/bench_engine_transfer" "$bench_storage" "$bench_auth" bench runner pw "$@"; }
# The seconds figure of a bench_engine_transfer line.
bench_seconds() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }

# For the mount benchmarks: whether mounting can be tried here; prints why
# NAME is skipped when it cannot.
bench_mount_possible() {
  if [ ! -e /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    echo "$1 skipped: /dev/fuse or fusermount3 missing"
    return 1
  fi
}

# Mounts the signed-in command line's trees at MOUNTPOINT (more mount
# options may follow) with the cache folder CACHE, and sets bench_mount_pid
# and bench_mount_point once the mount answers.
bench_mount() {
  local point=$1 cache=$2
  shift 2
  mkdir -p "$point"
  bench_mount_point=$point
  "$TARNWICK_BIN/tarnwick-cli" mount "$point" --cache-dir "$cache" "$@" >"$cache.out" 2>/dev/null &
  bench_mount_pid=$!
  for _ in $(seq 1 200); do grep -q '^mounted at' "$cache.out" 2>/dev/null && return 0; sleep 0.05; done
  echo "the mount did not answer" >&2
  return 1
}

# Unmounts what bench_mount mounted and waits for the mount to end.
bench_unmount() {
  [ -n "${bench_mount_pid:-}" ] || return 0
  fusermount3 -u "$bench_mount_point" 2>/dev/null || fusermount3 -u -z "$bench_mount_point" 2>/dev/null || true
  wait "$bench_mount_pid" 2>/dev/null || true
  bench_mount_pid=""
}

# The kernel's memory figure FIELD (VmRSS, VmHWM) of process PID, in KiB.
bench_memory_kib() {
  awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status"
}

# The seconds of a nanosecond count, and the ratio of two of them.
bench_seconds_of() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
