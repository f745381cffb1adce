#!/usr/bin/env bash
# Builds build/b64 (installing the build tools first when run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh cmake make g++
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target b64 -j "$(nproc)"
