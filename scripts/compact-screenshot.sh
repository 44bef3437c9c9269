#!/usr/bin/env bash
# Saves a picture of the buyer's compact window over another window, drawn on a private Xvfb:
#   bash scripts/compact-screenshot.sh [OUTPUT.png [CONSOLE.png]]   (default build/compact-window.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/compact-window.png}
console_out=${2:-}
flock /tmp/vq-build.lock cmake --build "$root/build" --target compact_screenshot >/dev/null
tmp=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
# The server picks a free display and writes its number to fd 3.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "compact-screenshot: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$tmp/display")" QT_QPA_PLATFORM=xcb HOME="$tmp" \
  "$root/build/tests/buyer/compact_screenshot" "$out" ${console_out:+"$console_out"}
echo "$out"
