#!/usr/bin/env bash
# Builds the Windows halves of the OS layer with mingw-w64 (into build-win/) and runs their
# tests under Wine: a private Wine prefix (and a second one for the other-user check) in a temp
# folder, a private HOME, an Xvfb display for the test windows, nothing fetched (no Mono/Gecko).
# Installs nothing: scripts/setup.sh provides wine and the cross compiler.
# VQ_BUILD_LOCK=<file> serialises the compile with other builds (flock).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

for tool in x86_64-w64-mingw32-g++-posix wine Xvfb; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

build=(sh -c "s=\$(date +%s) && cmake -S '$root/win' -B '$root/build-win' -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE='$root/cmake/mingw-w64.cmake' -DCMAKE_BUILD_TYPE=Release >/dev/null \
  && cmake --build '$root/build-win' && echo \"test-windows: compiled in \$((\$(date +%s) - s)) s\"")
if [ -n "${VQ_BUILD_LOCK:-}" ]; then flock "$VQ_BUILD_LOCK" "${build[@]}"; else "${build[@]}"; fi

tmp=$(mktemp -d /tmp/vq-wine.XXXXXX)
xvfb_pid=""
cleanup() {
  for prefix in "$tmp"/prefix-*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/home" "$tmp/bin"
cp "$root/build-win/tst_win_os.exe" "$root/build-win/vq_lvhost.exe" "$tmp/bin/"

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "test-windows: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$tmp/display")" HOME="$tmp/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d" \
  LANG=C.UTF-8 LC_ALL=C.UTF-8
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR WAYLAND_DISPLAY

stamp() { echo "test-windows: [$(($(date +%s) - started)) s] $*"; }

# Runs a Windows program in one of the private prefixes (made on first use). No debugger
# dialog on a crash (it would wait for a click) and a time limit, so a fault fails, never hangs.
in_prefix() {
  local name=$1
  shift
  export WINEPREFIX="$tmp/prefix-$name"
  if [ ! -d "$WINEPREFIX" ]; then
    timeout 120 wine wineboot -i >/dev/null 2>&1
    timeout 60 wineserver -w
  fi
  timeout 120 wine "$@"
}

failed=0
stamp "built; tst_win_os.exe"
in_prefix a "$tmp/bin/tst_win_os.exe" || failed=1

stamp "cross-prefix sealing"
# A password sealed in one prefix opens there, and reads as empty in another (another user).
secret="口令-Wine 1"
in_prefix a "$tmp/bin/tst_win_os.exe" seal "$tmp/sealed.txt" "$secret" || failed=1
same=$(in_prefix a "$tmp/bin/tst_win_os.exe" open "$tmp/sealed.txt" | tr -d '\r' || true)
other=$(in_prefix b "$tmp/bin/tst_win_os.exe" open "$tmp/sealed.txt" | tr -d '\r' || true)
# Once the other prefix has sealed a password of its own, the first one's still opens to nothing.
in_prefix b "$tmp/bin/tst_win_os.exe" seal "$tmp/sealed-b.txt" "b's own" || failed=1
otherKeyed=$(in_prefix b "$tmp/bin/tst_win_os.exe" open "$tmp/sealed.txt" | tr -d '\r' || true)
ownB=$(in_prefix b "$tmp/bin/tst_win_os.exe" open "$tmp/sealed-b.txt" | tr -d '\r' || true)
result() { if [ "$2" = "$3" ]; then echo "PASS $1"; else echo "FAIL $1: got '$2'"; failed=1; fi; }
result sealedOpensInSamePrefix "$same" "opened:$secret"
result sealedByOtherPrefixReadsEmpty "$other" "opened:"
result sealedByOtherPrefixReadsEmptyBesideItsOwn "$otherKeyed" "opened:"
result otherPrefixOpensItsOwn "$ownB" "opened:b's own"
if grep -q "Wine 1" "$tmp/sealed.txt"; then echo "FAIL sealedFileHoldsNoClearText"; failed=1; else
  echo "PASS sealedFileHoldsNoClearText"; fi

echo "test-windows: $([ $failed -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - started)) s"
exit $failed
