#!/usr/bin/env bash
# ./bench.sh [name]: builds the benchmarks in Release and runs bench_<name> (or all of them).
# Each benchmark prints its figures and ends with its summary ratios.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
dir=build-release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRITHAL_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null

# Benchmarks stay on this machine: private folders and a loopback update address.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data CORVANDELL_UPDATES_DIR=$tmp/updates
export CORVANDELL_UPDATES_URL=https://127.0.0.1:9/updates.json
mkdir -p "$XDG_DATA_HOME" "$CORVANDELL_UPDATES_DIR"

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for exe in "$dir"/bench/bench_*; do [ -x "$exe" ] && names+=("${exe##*/bench_}"); done
fi
[ ${#names[@]} -gt 0 ] || { echo "no benchmarks built"; exit 0; }
for name in "${names[@]}"; do
  exe="$dir/bench/bench_$name"
  [ -x "$exe" ] || { echo "no benchmark named '$name'"; exit 2; }
  echo "=== $name"
  "$exe"
done
