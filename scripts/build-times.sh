#!/usr/bin/env bash
# Measures the build on a clean clone of this repository (or of the commit given):
#   - the cold build of what the test command builds: wall time and CPU time (user + system of
#     every compiler and linker, as the shell's `time` counts its children);
#   - the rebuild after touching one source of vq_core, and one of a page;
#   - the CPU time of compiling one reference file that includes <QtWidgets> and <QtTest> with
#     the project's flags, so that a figure can be compared across machines as a ratio.
# Usage: scripts/build-times.sh [COMMIT]   (default: HEAD; run scripts/setup.sh first)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
work=$(mktemp -d /tmp/vq-build-times.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q "$here" "$work/src"
git -C "$work/src" checkout -q "$commit"
cd "$work/src"
jobs=$(nproc)

# Runs a command and prints its wall and CPU seconds; its output goes to a log.
TIMEFORMAT='%R %U %S'
measure() {
  local label=$1
  shift
  local times
  times=$({ time "$@" > "$work/log" 2>&1; } 2>&1) || { tail -20 "$work/log"; exit 1; }
  read -r wall user sys <<< "$times"
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
  printf '%-44s wall %8.1f s   cpu %8.1f s\n' "$label" "$wall" "$cpu"
  last_cpu=$cpu
}

echo "build times of $(git rev-parse --short HEAD) on $(nproc) cores ($(uname -m))"
# The configure step is not the build: timed apart.
# As the test command configures (commits before the preset configured by hand).
if [ -f CMakePresets.json ]; then
  measure "configure" cmake --preset test
else
  measure "configure" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_WERROR=ON
fi
measure "cold build" cmake --build build --parallel "$jobs"
cold_cpu=$last_cpu
echo "  steps: $(wc -l < <(grep -v '^#' build/.ninja_log))"
# Where the cold build's time went, from ninja's log (a step's wall time; with one step per
# core, their sum is close to the CPU time). A step with two outputs is counted once.
awk -F'\t' '!/^#/ && !seen[$1 FS $2 FS $5]++ {
    d = ($2 - $1) / 1000; o = $4
    if (o ~ /\.gch$/) k = (o ~ /^tests\//) ? "precompiled headers, tests" : "precompiled headers, libraries"
    else if (o ~ /mocs_compilation\.cpp\.o$/) k = "automoc sources compiled"
    else if (o ~ /(timestamp|mocs_compilation\.cpp)$/) k = "automoc"
    else if (o ~ /\.o$/ && o ~ /^tests\//) k = "test sources"
    else if (o ~ /\.o$/ && o ~ /^tools\//) k = "tools sources"
    else if (o ~ /\.o$/) k = "vq_core, vq_gui and vq sources"
    else if (o ~ /^tests\//) k = "test links"
    else k = "other links and steps"
    t[k] += d; n[k]++
  } END { for (k in t) printf "  %-34s %7.1f s  %4d steps\n", k, t[k], n[k] }' build/.ninja_log | sort -k1,1

touch src/platform/JsonDoc.cpp
measure "rebuild after touching a vq_core source" cmake --build build --parallel "$jobs"
touch src/buyer/pages/ProjectListPage.cpp
measure "rebuild after touching a page" cmake --build build --parallel "$jobs"

# The reference: the same compiler and flags as a test of this tree, on a file of nothing but
# the two umbrella headers.
cat > "$work/reference.cpp" << 'EOF'
#include <QtTest>
#include <QtWidgets>
int reference() { return QApplication::instance() != nullptr; }
EOF
# shellcheck disable=SC2046
measure "reference compile (<QtWidgets> + <QtTest>)" c++ -std=c++20 -O2 -g -fPIC \
  $(pkg-config --cflags Qt6Widgets Qt6Test) -c "$work/reference.cpp" -o "$work/reference.o"
awk -v c="$cold_cpu" -v r="$last_cpu" 'BEGIN { printf "cold build CPU / reference compile CPU: %.0f\n", c / r }'
