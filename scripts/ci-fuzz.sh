#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz, replays the committed seed
# corpus and regression inputs, then fuzzes each target for a bounded time
# starting from the seed corpus. Fails on any finding; the input that
# caused it is kept in build-fuzz/findings/ and can be replayed with
#   build-fuzz/fuzz/NAME_fuzzer FILE
# and committed as fuzz/regressions/NAME/SOME-NAME to keep it fixed.
#   B64_FUZZ_SECONDS  time per target (default 45)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh cmake make clang-14 libclang-rt-14-dev libsimde-dev
seconds=${B64_FUZZ_SECONDS:-45}
targets=(decoder roundtrip flags)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON \
  -DBUILD_TESTING=OFF -DB64_BUILD_FUZZERS=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"
ctest --test-dir build-fuzz/fuzz --output-on-failure

mkdir -p build-fuzz/findings
fuzz() {
  local name=$1 dict=fuzz/base64.dict
  [ "$name" = flags ] && dict=fuzz/flags.dict
  mkdir -p "build-fuzz/corpus/$name"
  # New inputs go to build-fuzz/corpus; the committed seeds are only read.
  if build-fuzz/fuzz/"$name"_fuzzer -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -dict="$dict" -artifact_prefix="build-fuzz/findings/$name-" \
      "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1; then
    echo "fuzz $name: no finding, $(grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" | awk '{print $2}') runs in ${seconds} s"
  else
    echo "fuzz $name: FINDING" >&2
    grep -E -A40 'check failed|ERROR:|runtime error' "build-fuzz/$name.log" | head -60 >&2
    echo "fuzz $name: the input is $(ls -t build-fuzz/findings/"$name"-* 2>/dev/null | head -1); full log build-fuzz/$name.log" >&2
    return 1
  fi
}

# As many targets at once as there are processors.
failed=0
running=0
for name in "${targets[@]}"; do
  fuzz "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
