#!/usr/bin/env bash
# Installs what building, running and testing vq needs on Debian 12 (as root).
# Idempotent: on a ready machine it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6svg6 qt6-l10n-tools
  qt6-qpa-plugins libgl-dev qt6-charts-dev libqt6opengl6-dev
  libcurl4-openssl-dev libsodium-dev libmdb3 mdbtools-dev mdbtools
  libcpp-httplib-dev libsqlite3-dev libssl-dev zlib1g-dev
  fonts-noto-cjk fonts-wqy-microhei fonts-thai-tlwg fonts-noto-color-emoji
  xvfb xauth x11-utils imagemagick
  libatspi2.0-dev at-spi2-core dbus-daemon
  gstreamer1.0-plugins-base
  dpkg-dev file desktop-file-utils appstream librsvg2-bin
  mold
  g++-mingw-w64-x86-64-posix wine wine64
)

# Only for working on the project, not for building or testing it: the fuzz targets (clang),
# the formatter and linter, and the tools that made the code-arrived clip. `setup.sh --dev`.
DEV_PACKAGES=(clang libclang-rt-14-dev clang-format clang-tidy espeak-ng sox)
if [ "${1:-}" = "--dev" ]; then
  PACKAGES+=("${DEV_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# yyjson is not in Debian 12; Debian 13's packages depend only on libc6. Fetch them through
# the mirror this machine already uses, with a throw-away sources list for the trixie suite.
if ! dpkg-query -W -f='${Status}' libyyjson-dev 2>/dev/null | grep -q 'install ok installed'; then
  uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '/^URIs:/{print $2; exit}' "$f")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /^(https?|file):/) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: cannot find the machine's Debian mirror" >&2; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/lists/partial" "$tmp/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" >"$tmp/trixie.list"
  opts=(-o Dir::Etc::SourceList="$tmp/trixie.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$tmp/lists" -o Dir::Cache::Archives="$tmp/archives"
        -o APT::Get::List-Cleanup=0)
  as_root apt-get "${opts[@]}" update -qq
  (cd "$tmp" && as_root apt-get "${opts[@]}" download libyyjson0 libyyjson-dev)
  as_root dpkg -i "$tmp"/libyyjson0_*.deb "$tmp"/libyyjson-dev_*.deb
fi
echo "setup: ready"
