#!/usr/bin/env bash
# Builds everything (the program, every test suite, the fuzz targets with
# their replay driver) with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the whole CTest suite there: the command-line suite
# then runs the sanitized program. Any report ends the run with a failure.
# The >4 GiB stream and the peak-memory test are left out: the sanitizers
# make the first slow and the second meaningless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh cmake make g++ libgtest-dev libgmock-dev libsimde-dev

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# -O1 with line tables only keeps the build short, the runs quick enough
# and the reports readable.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=None -DB64_WERROR=ON -DBUILD_TESTING=ON \
  -DB64_BUILD_FUZZERS=ON -DCMAKE_CXX_FLAGS="-O1 -g1 $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$(nproc)"

# Inherited by every program the tests start, the sanitized b64 among them.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Read by the command-line suite (the unit tests are each started with a filter of their own).
export GTEST_FILTER='-LongStreamTest.*:PeakMemoryTest.*'
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
