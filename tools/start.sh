#!/usr/bin/env bash
# Installs the dependencies, builds Parvolane and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
exec ./build/app/parvolane
