# Shared by the scripts: install what is missing, configure and build.
# Sourced, not run.

TARNWICK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the tests, the benchmarks and the demo need on a
# Debian 12 machine.
TARNWICK_PACKAGES=(
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  libcurl4-openssl-dev zlib1g-dev libssl-dev libxml2-dev libsqlite3-dev libicu-dev libedit-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev qt6-base-dev libqt6svg6
  adwaita-icon-theme fonts-noto-cjk xvfb xauth qt6-translations-l10n
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon
  nginx-light tinyproxy-bin curl openssl libxml2-utils iproute2 util-linux procps bc sqlite3
  dpkg-dev xz-utils groff-base lintian desktop-file-utils appstream clang-format clang-tidy
  libfuse3-dev fuse3 rsync
)

tarnwick_missing_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

tarnwick_install_packages() {
  local missing
  missing=$(tarnwick_missing_packages "${TARNWICK_PACKAGES[@]}" "$@")
  [ -z "$missing" ] && return 0
  echo "Installing: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# tarnwick_build DIR [cmake options...]: configure once, then build everything.
tarnwick_build() {
  local dir=$1; shift
  local log="$dir.log"
  mkdir -p "$dir"
  if [ ! -f "$dir/build.ninja" ]; then
    if ! cmake -S "$TARNWICK_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -Wno-dev "$@" >"$log" 2>&1; then
      cat "$log"; return 1
    fi
  fi
  if ! cmake --build "$dir" >"$log" 2>&1; then
    cat "$log"; return 1
  fi
}
