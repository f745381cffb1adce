#!/usr/bin/env bash
# Builds b64 with every test suite and runs them all (installing what is
# missing first when run as root). Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh cmake make g++ libgtest-dev libgmock-dev libsimde-dev bash-completion zsh fish
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON -DBUILD_TESTING=ON -DB64_BUILD_FUZZERS=ON >/dev/null
cmake --build build-test -j "$(nproc)"
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
# Which AVX-512 kernels the suites ran: the native one wherever the
# processor has it (a unit test fails where it has and the kernel did not
# run), its emulated twin everywhere on x86-64.
build-test/tests/b64_unit_tests --gtest_filter='Avx512Support.*' | grep '^AVX-512 kernels tested' || true
