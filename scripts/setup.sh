#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Quiet and quick when everything is already there; `apt-get update` only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  libcairo2-dev libfreetype-dev librsvg2-dev libgtk-3-dev
  libsndfile1-dev
  libcurl4-openssl-dev openssl python3 locales
  fonts-roboto-unhinted
  xvfb xdotool x11-apps
  libzita-convolver-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
