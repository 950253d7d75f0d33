#!/usr/bin/env bash
# ./run.sh [IN [OUT]] [Name=value[@seconds] ...] [--block N] [--rate R] [--tempo BPM] [--meter N/D]
#          [--state FILE] [-- IN [OUT]]
# Renders an audio file through Ombrithal. Without an input it renders a short dry phrase the host makes, and
# leaves the dry and the wet file in out/. Sets up and builds on first use; quiet once everything is built.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build-run"
log="$build/run-build.log"

usage() {
  cat <<'USAGE'
usage: ./run.sh [IN [OUT]] [Name=value[@seconds] ...] [--block N] [--rate R] [--tempo BPM] [--meter N/D]
                [--state FILE] [-- IN [OUT]]
  IN                  an audio file libsndfile reads; without one, a dry phrase is rendered into out/
  OUT                 where the render goes (default out/IN-ombrithal.EXT); its extension names the format
  Name=value          a parameter as `ombrithal-host params` lists it: a number, one of its texts (Hall, on),
                      or a number with its unit (Decay=2s, Pre-delay=20ms, Output=-3dB)
  Name=value@seconds  automation: set at that time of the input
  --block N           host block in frames (default 512)
  --rate R            label the input's samples as R Hz, without resampling
  --tempo BPM         the tempo Sync follows (default 120)
  --meter N/D         the time signature Sync counts bars in (default 4/4)
  --state FILE        start from a state `ombrithal-host state save` wrote
  --                  what follows is IN and OUT, even with an = in a name
An argument is a setting only when the text before its = names a parameter; anything else is a file.
USAGE
}

# Help before anything is built.
for arg in "$@"; do
  [ "$arg" != "--" ] || break
  if [ "$arg" = "--help" ] || [ "$arg" = "-h" ]; then
    usage
    exit 0
  fi
done

mkdir -p "$build"
"$root/scripts/setup.sh"
if ! { [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRITHAL_WERROR=OFF >"$log" 2>&1; } ||
   ! cmake --build "$build" --target ombrithal-host Ombrithal -j "$(nproc)" >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (log in $log)" >&2
  exit 1
fi
host="$build/host/ombrithal-host"

# The parameters' names, lower case, to tell a setting from a file name with an = in it.
names=()
while IFS= read -r name; do names+=("${name,,}"); done < <("$host" params --names)
is_setting() {
  [[ "$1" == *=* ]] || return 1
  local name="${1%%=*}"
  name="${name#"${name%%[![:space:]]*}"}"
  name="${name%"${name##*[![:space:]]}"}"
  local known
  for known in "${names[@]}"; do
    [ "$known" != "${name,,}" ] || return 0
  done
  return 1
}

files=()
rest=()
ended=false
takes_value=false
for arg in "$@"; do
  if $takes_value; then
    rest+=("$arg")
    takes_value=false
  elif $ended; then
    files+=("$arg")
  elif [ "$arg" = "--" ]; then
    ended=true
  elif [[ "$arg" == --* ]]; then
    rest+=("$arg")
    case "$arg" in --block|--rate|--tempo|--meter|--state) takes_value=true ;; esac
  elif is_setting "$arg"; then
    rest+=("$arg")
  else
    files+=("$arg")
  fi
done
if [ ${#files[@]} -gt 2 ]; then
  echo "run.sh: unknown argument '${files[2]}'" >&2
  usage >&2
  exit 2
fi

if [ ${#files[@]} -eq 0 ]; then
  mkdir -p "$root/out"
  dry="$root/out/ombrithal-dry.wav"
  wet="$root/out/ombrithal-wet.wav"
  "$host" phrase "$dry" >/dev/null
  "$host" render ${rest[@]+"${rest[@]}"} -- "$dry" "$wet" >/dev/null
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
"$host" render ${rest[@]+"${rest[@]}"} -- "$in" "$out"
