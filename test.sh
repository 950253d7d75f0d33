#!/usr/bin/env bash
# Sets up, builds and runs every test; then again under AddressSanitizer + UBSan, and the threaded tests under
# ThreadSanitizer; then builds the Release configuration (tests and benchmarks, warnings as errors) without
# running it. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh || exit 1

# OMBRITHAL_JOBS limits the parallel jobs where several builds share the machine.
jobs=${OMBRITHAL_JOBS:-$(nproc)}
summaries=()
status=0

# Configures and builds a folder; on failure records it and returns non-zero.
build() {
  local name=$1 dir=$2 target=$3
  shift 3
  echo "=== $name"
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; summaries+=("$name: configure failed"); status=1; return 1
  fi
  if ! cmake --build "$dir" --target "$target" -j "$jobs"; then
    summaries+=("$name: build failed"); status=1; return 1
  fi
}

stage() {
  local name=$1 dir=$2 target=$3 label=$4
  shift 4
  build "$name" "$dir" "$target" "$@" || return
  local log="$dir/ctest.log"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 ${label:+-L "$label"} 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  summaries+=("$name: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)")
}

mkdir -p build
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
stage "tests" build all ""
stage "asan+ubsan" build-asan all "" -DOMBRITHAL_SANITIZE=ON
# The ThreadSanitizer build registers only the threaded programs (labels cannot filter tests discovered at run time).
stage "tsan" build-tsan all "" -DOMBRITHAL_TSAN=ON
# The optimiser of a Release build finds warnings the others do not; its benchmarks run with ./bench.sh.
if build "release build" build-release all -DCMAKE_BUILD_TYPE=Release -DOMBRITHAL_BENCH=ON; then
  summaries+=("release build: built, not run")
fi

echo "=== summary"
for s in "${summaries[@]}"; do echo "$s"; done
exit $status
