#!/usr/bin/env bash
# Installs the dependencies, builds Parvolane and starts the desktop program
# in the directory this script was called from (where Results.pvl goes).
# Run it as root or as a normal user who may use sudo; only the installation
# of the dependencies asks for root, and the build stays the caller's.
set -euo pipefail
here=$(pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)

bash "$repo/tools/install-deps.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$repo/build" -j "$(nproc)" --target parvolane parvolane-search
cd "$here"
exec "$repo/build/app/parvolane"
