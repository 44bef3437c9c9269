#!/usr/bin/env bash
# Sets up the machine, builds vq and the platform emulator, starts the emulator with its demo
# data on 127.0.0.1:8080 (unless a server already answers there) and runs vq against it.
# Demo accounts: buyer "demo" / "demo123", merchant "shop" / "shop123".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target vq vq-platform-sim vq-modem-sim

port="${VQ_PORT:-8080}"
sim_pid=""
if ! curl -fs -o /dev/null "http://127.0.0.1:${port}/banben.txt"; then
  state="${XDG_DATA_HOME:-$HOME/.local/share}/vq"
  mkdir -p "$state"
  build/tools/platform-sim/vq-platform-sim --port "$port" --db "$state/platform-sim.db" --seed demo --control \
    >"$state/platform-sim.log" 2>&1 &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null' EXIT
  for _ in $(seq 50); do
    curl -fs -o /dev/null "http://127.0.0.1:${port}/banben.txt" && break
    sleep 0.1
  done
fi
build/src/vq --server "127.0.0.1:${port}" "$@"
