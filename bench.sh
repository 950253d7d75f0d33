#!/usr/bin/env bash
# ./bench.sh [name]: builds the benchmarks in Release and runs bench_<name> (or all of them).
# Each benchmark prints its figures and ends with its summary ratios.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
dir=build-release
jobs=${OMBRITHAL_JOBS:-$(nproc)}
mkdir -p "$dir"
log="$dir/bench-build.log"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRITHAL_BENCH=ON >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench.sh: the Release configuration failed" >&2
  exit 1
fi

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
  for folder in bench/*/; do [ -f "$folder/CMakeLists.txt" ] && names+=("$(basename "$folder")"); done
fi
[ ${#names[@]} -gt 0 ] || { echo "no benchmarks"; exit 0; }
for name in "${names[@]}"; do
  [ -f "bench/$name/CMakeLists.txt" ] || { echo "no benchmark named '$name'"; exit 2; }
done
# Only the benchmarks are built here, one at a time so that a failure names its benchmark; the others still run.
failed=()
for name in "${names[@]}"; do
  if ! cmake --build "$dir" -j "$jobs" --target "bench_$name" >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench.sh: the benchmark '$name' did not build" >&2
    failed+=("$name")
    continue
  fi
  echo "=== $name"
  "$dir/bench/bench_$name"
done
[ ${#failed[@]} -eq 0 ] || { echo "bench.sh: not built: ${failed[*]}" >&2; exit 1; }
