#!/usr/bin/env bash
# Installs the Debian packages Velmora builds, tests and benchmarks with.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  libsqlite3-dev libboost-json1.81-dev libboost1.81-dev libsimdjson-dev liburiparser-dev
  libicu-dev libexpat1-dev libturbojpeg0-dev libcairo2-dev libspng-dev libexiv2-dev
  libcurl4-openssl-dev libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth attr dbus-x11 dbus-daemon fonts-dejavu-core nodejs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Boost 1.81 conflicts with Debian's default 1.74 development packages.
$SUDO apt-get remove -y -qq libboost1.74-dev libboost-json1.74-dev >/dev/null 2>&1 || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
