#!/usr/bin/env bash
# ./run.sh [IN [OUT]] [Name=value[@seconds] ...] [--block N] [--rate R] [--state FILE]
# Renders an audio file through Ombrithal. Without an input it renders a short dry phrase the host makes, and
# leaves the dry and the wet file in out/. Sets up and builds on first use; quiet once everything is built.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build-run"
log="$build/run-build.log"
mkdir -p "$build"

"$root/scripts/setup.sh"
if ! { [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRITHAL_WERROR=OFF >"$log" 2>&1; } ||
   ! cmake --build "$build" --target ombrithal-host Ombrithal -j "$(nproc)" >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (log in $log)" >&2
  exit 1
fi
host="$build/host/ombrithal-host"

files=()
rest=()
for arg in "$@"; do
  if [ ${#rest[@]} -eq 0 ] && [ ${#files[@]} -lt 2 ] && [[ "$arg" != *=* ]] && [[ "$arg" != --* ]]; then
    files+=("$arg")
  else
    rest+=("$arg")
  fi
done

if [ ${#files[@]} -eq 0 ]; then
  mkdir -p "$root/out"
  dry="$root/out/ombrithal-dry.wav"
  wet="$root/out/ombrithal-wet.wav"
  "$host" phrase "$dry" >/dev/null
  "$host" render "$dry" "$wet" ${rest[@]+"${rest[@]}"} >/dev/null
  echo "dry: $dry"
  echo "wet: $wet"
  exit 0
fi

in="${files[0]}"
if [ ${#files[@]} -ge 2 ]; then
  out="${files[1]}"
else
  mkdir -p "$root/out"
  name="$(basename "$in")"
  stem="${name%.*}"
  ext="${name##*.}"
  [ "$ext" != "$name" ] || ext=wav
  out="$root/out/$stem-ombrithal.$ext"
fi
"$host" render "$in" "$out" ${rest[@]+"${rest[@]}"}
