#!/usr/bin/env bash
# Prints the path of a command-line suite built for this machine, which the
# cross stages run against a target's binary under qemu: B64_HOST_CLI_TESTS
# when set (CI passes the one the test stage built), else one built in
# BUILD/host.
#
#   cli=$(bash scripts/host-cli-tests.sh BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${B64_HOST_CLI_TESTS:-}" ]; then
  echo "$B64_HOST_CLI_TESTS"
  exit 0
fi
# A host configuration with tests needs SIMDe too (the AVX-512 twin).
bash scripts/deps.sh libsimde-dev >&2  # stdout carries the path only
cmake -S . -B "$1/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$1/host" -j "$(nproc)" --target b64_cli_tests >&2
echo "$1/host/tests/b64_cli_tests"
