#!/usr/bin/env bash
# Builds GoogleTest for a cross target from Debian's sources (package
# googletest) and installs it under BUILD/root/usr, where the toolchain
# files look for the target's packages (B64_TARGET_ROOT=BUILD/root). Does
# nothing when it is there already. Further arguments go to cmake, such as
# the toolchain's -DB64_TARGET_TRIPLE=...
#
#   bash scripts/target-gtest.sh TOOLCHAIN_FILE BUILD [CMAKE_ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."

toolchain=$1
build=$2
shift 2
root=$PWD/$build/root
[ -f "$root/usr/lib/cmake/GTest/GTestConfig.cmake" ] && exit 0
cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/usr" >/dev/null
cmake --build "$build/googletest" -j "$(nproc)" >/dev/null
cmake --install "$build/googletest" >/dev/null
