#!/usr/bin/env bash
# The 32-bit ARM targets under qemu-user, on a core with NEON and one without:
#   1. cross-builds b64, the unit suite and the fuzz targets (replaying their
#      corpus) for ARMv5TE with soft float (Debian armel, arm-linux-gnueabi)
#      into build-arm, GoogleTest built for the target first;
#   2. checks the binary is a 32-bit soft-float ARM program and that no
#      NEON or VFP instruction stands outside the NEON kernel's own
#      functions (the only file built for ARMv7-A with NEON);
#   3. runs, as many at once as there are processors: the unit suite under
#      -cpu cortex-a15 (NEON: the differential tests pit the neon kernel
#      against the portable one, and a test fails if NEON is there and the
#      kernel did not run), the kernel, codec and byte-dropping suites under
#      -cpu arm926 (ARMv5TE, no NEON: the portable kernel alone), and the
#      command-line suite, built for this machine, against build-arm/b64
#      under both cores (unless B64_ARM_STATIC_PROGRAM is given: the release
#      stage runs it against that program under arm926 and cortex-a7) and
#      against the armhf program under cortex-a15, all
#      but the file past 2 GiB (the 32-bit MIPS stage reads it on a 32-bit
#      target; here the check is that the code opens files with open64);
#      then the fuzz corpus and regressions under both cores;
#   5. guest instructions per 3-byte group (bench/count.sh) of the
#      armhf and ARMv5TE programs under -cpu cortex-a7 within their
#      budgets, and of the ARMv5TE program under -cpu arm926, where no
#      instruction of the NEON kernel may run.
# B64_HOST_CLI_TESTS may name an already built host b64_cli_tests to use.
# B64_RELEASE_BUILD may name the folder where scripts/release.sh has built
# (CI: after scripts/ci-release.sh): its armhf package build (deb-armhf) is
# the armhf program of 4 and 5 instead of one built here. B64_ARM_STATIC_PROGRAM
# may name the static ARMv5TE release program (unstripped, its build folder
# beside it): it then stands for the ARMv5TE program in 5, with an empty
# library root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh cmake make g++ libgtest-dev libgmock-dev googletest qemu-user \
  g++-arm-linux-gnueabi binutils-arm-linux-gnueabi g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf
jobs=$(nproc)
toolchain=$root/cmake/arm-linux-gnu.cmake
armel=(-L /usr/arm-linux-gnueabi)
armhf=(-L /usr/arm-linux-gnueabihf)
step() { printf '\n== %s (%ds)\n' "$1" "$SECONDS"; }
fail() {
  echo "ci-arm: $*" >&2
  exit 1
}

# Budgets, guest instructions per 3-byte group under -cpu cortex-a7 (the
# portable kernel takes about 12 / 21 / 32 on armhf, 20 / 54 / 66 on ARMv5TE).
max_encode=4
max_decode=6
max_decode_i=9

step "GoogleTest for arm-linux-gnueabi"
bash scripts/target-gtest.sh "$toolchain" build-arm -DB64_TARGET_TRIPLE=arm-linux-gnueabi

step "b64, the unit suite and the fuzz targets for arm-linux-gnueabi (ARMv5TE, soft float)"
cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DB64_TARGET_TRIPLE=arm-linux-gnueabi \
  -DB64_TARGET_ROOT="$root/build-arm/root" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON -DBUILD_TESTING=ON \
  -DB64_BUILD_FUZZERS=ON >/dev/null
cmake --build build-arm -j "$jobs" --target b64 b64_unit_tests decoder_fuzzer roundtrip_fuzzer flags_fuzzer

# The functions of PROGRAM that hold an instruction matching the extended
# regular expression PATTERN and are not defined (non-weak) by OBJECT. With
# a folder of object files as a fifth argument, only functions those define
# count: the program's own code, not a C library linked in, whose VFP code
# runs only where the kernel reports VFP.
outside_functions() {
  local program=$1 object=$2 pattern=$3 tools=$4 objects=${5:-}
  LC_ALL=C "${tools}nm" --defined-only "$object" | awk '$2 == "t" || $2 == "T" { print $3 }' |
    LC_ALL=C sort -u >"$program.own"
  "${tools}objdump" -d --no-show-raw-insn "$program" |
    awk -v pattern="$pattern" '
      /^[0-9a-f]+ <.*>:$/ { name = $2; sub(/^</, "", name); sub(/>:$/, "", name); next }
      NF >= 2 && $0 ~ pattern { print name }' | LC_ALL=C sort -u | LC_ALL=C comm -23 - "$program.own" >"$program.stray"
  if [ -n "$objects" ]; then
    find "$objects" -name '*.o' -exec "${tools}nm" --defined-only {} + | awk 'NF == 3 { print $3 }' |
      LC_ALL=C sort -u | LC_ALL=C comm -12 "$program.stray" -
  else
    cat "$program.stray"
  fi
}

step "target checks"
header=$(arm-linux-gnueabi-readelf -h build-arm/b64)
for want in 'Class: *ELF32' 'Machine: *ARM' 'Flags:.*soft-float ABI'; do
  grep -Eq "$want" <<<"$header" || fail "build-arm/b64 is not a 32-bit soft-float ARM program (no '$want'):"$'\n'"$header"
done
imports=$(arm-linux-gnueabi-nm --undefined-only build-arm/libb64core.a)
if ! grep -qw open64 <<<"$imports" || grep -Eqw 'open|lseek|fstat|stat|pread' <<<"$imports"; then
  fail "the program's code does not open and read files with 64-bit offsets; it imports:"$'\n'"$imports"
fi
object=build-arm/CMakeFiles/b64.dir/platform/base64/kernels/neon_aarch32.cpp.o
# Every VFP and NEON mnemonic starts with v; ARMv5TE has none.
stray=$(outside_functions build-arm/b64 "$object" $'\t''v[a-z]' arm-linux-gnueabi-)
[ -z "$stray" ] || fail "NEON or VFP instructions outside the NEON kernel, in:"$'\n'"$stray"
echo "build-arm/b64: 32-bit soft-float ARM, files opened with open64; NEON and VFP only in the functions of neon_aarch32.cpp"

step "command-line suite for this machine"
cli=$(bash scripts/host-cli-tests.sh build-arm)

armhf_build=build-arm/armhf
if [ -n "${B64_RELEASE_BUILD:-}" ]; then
  armhf_build=$B64_RELEASE_BUILD/deb-armhf
  [ -f "$armhf_build/b64" ] || fail "no armhf build in $armhf_build (run scripts/release.sh first)"
else
  step "Release b64 for arm-linux-gnueabihf"
  cmake -S . -B "$armhf_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DB64_TARGET_TRIPLE=arm-linux-gnueabihf \
    -DCMAKE_BUILD_TYPE=Release -DB64_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$armhf_build" -j "$jobs" --target b64
fi
# armhf's baseline has VFP with d0-d15; NEON code names q or d16-d31 registers.
stray=$(outside_functions "$armhf_build/b64" "$armhf_build/CMakeFiles/b64.dir/platform/base64/kernels/neon_aarch32.cpp.o" \
  $'\t''v.*[[:space:],{-](q[0-9]|d(1[6-9]|2[0-9]|3[01]))([^0-9]|$)' arm-linux-gnueabihf-)
[ -z "$stray" ] || fail "NEON instructions outside the NEON kernel of $armhf_build/b64, in:"$'\n'"$stray"
echo "$armhf_build/b64: NEON registers (q0-q15, d16-d31) only in the functions of neon_aarch32.cpp"

step "unit and command-line suites under cortex-a15 (NEON) and arm926 (no NEON)"
kernel_suites='*Kernel*:*Codec*:*DropBytes*:NeonSupport.*:PaddedGroup.*'
suites=(
  "unit-cortex-a15|QEMU_CPU=cortex-a15 qemu-arm ${armel[*]} build-arm/tests/b64_unit_tests"
  "unit-arm926|QEMU_CPU=arm926 qemu-arm ${armel[*]} build-arm/tests/b64_unit_tests --gtest_filter='$kernel_suites'"
  "cli-armhf|$cli --binary=$armhf_build/b64 --prefix='qemu-arm ${armhf[*]} -cpu cortex-a15' --gtest_filter='-LargeFileTest.*'"
)
# The release stage runs the command-line suite against the static ARMv5TE
# program under arm926 and cortex-a7; without it, this ARMv5TE build stands in.
if [ -z "${B64_ARM_STATIC_PROGRAM:-}" ]; then
  suites+=(
    "cli-cortex-a15|$cli --binary=build-arm/b64 --prefix='qemu-arm ${armel[*]} -cpu cortex-a15' --gtest_filter='-LargeFileTest.*'"
    "cli-arm926|$cli --binary=build-arm/b64 --prefix='qemu-arm ${armel[*]} -cpu arm926' --gtest_filter='-LargeFileTest.*'"
  )
fi
# Each suite writes build-arm/NAME.log; as many run at once as there are processors.
failed=()
running=0
for suite in "${suites[@]}"; do
  IFS='|' read -r name command <<<"$suite"
  (eval "env $command" >"build-arm/$name.log" 2>&1 || { echo "$name" >>build-arm/failed; exit 1; }) &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
for suite in "${suites[@]}"; do
  name=${suite%%|*}
  if grep -qx "$name" build-arm/failed 2>/dev/null; then
    tail -40 "build-arm/$name.log" >&2
    failed+=("$name")
  fi
  echo "$name: $(grep -E '^\[  PASSED  \]' "build-arm/$name.log" || echo FAILED)"
done
rm -f build-arm/failed
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]} (logs in build-arm/)"
grep '^NEON kernel tested' build-arm/unit-cortex-a15.log build-arm/unit-arm926.log
grep -q '^NEON kernel tested: yes' build-arm/unit-cortex-a15.log || fail "the neon kernel did not run under cortex-a15"
grep -Eq '^\[ RUN      \] Available/KernelTest\..*/neon$' build-arm/unit-cortex-a15.log ||
  fail "the differential tests did not run the neon kernel under cortex-a15"

step "fuzz corpus and regressions under both cores"
for cpu in cortex-a15 arm926; do
  QEMU_CPU=$cpu ctest --test-dir build-arm -R '^fuzz_replay_' --output-on-failure -j "$jobs" >"build-arm/fuzz-$cpu.log" ||
    { cat "build-arm/fuzz-$cpu.log" >&2; fail "fuzz replay failed under $cpu"; }
  echo "$cpu: $(grep -E 'tests passed' "build-arm/fuzz-$cpu.log")"
done

step "guest instructions per 3-byte group (bench/count.sh)"
# The program's own flags fix each file's optimisation, so build-arm/b64
# counts as a Release build does (to the hundredth).
v5te_program=build-arm/b64
v5te_root=/usr/arm-linux-gnueabi
if [ -n "${B64_ARM_STATIC_PROGRAM:-}" ]; then
  v5te_program=$B64_ARM_STATIC_PROGRAM
  v5te_root=$root/build-arm/empty-root
  mkdir -p "$v5te_root"
  objects=$(dirname "$v5te_program")/CMakeFiles/b64.dir
  stray=$(outside_functions "$v5te_program" "$objects/platform/base64/kernels/neon_aarch32.cpp.o" $'\t''v[a-z]' \
    arm-linux-gnueabi- "$objects")
  [ -z "$stray" ] || fail "NEON or VFP instructions outside the NEON kernel of $v5te_program, in:"$'\n'"$stray"
  echo "$v5te_program: of the program's own code, NEON and VFP only in the functions of neon_aarch32.cpp"
fi
over=
for run in "armhf|$armhf_build/b64|/usr/arm-linux-gnueabihf|cortex-a7" \
  "ARMv5TE|$v5te_program|$v5te_root|cortex-a7" "ARMv5TE|$v5te_program|$v5te_root|arm926"; do
  IFS='|' read -r label program library cpu <<<"$run"
  counts=$(bash bench/count.sh "$program" qemu-arm "$cpu" "$library" | grep -v '^startup ')
  echo "$label under $cpu: $(tr '\n' ' ' <<<"$counts")"
  [ "$cpu" = cortex-a7 ] || continue
  over+=$(awk -v e="$max_encode" -v d="$max_decode" -v i="$max_decode_i" -v who="$label" '
    { budget = $1 == "encode" ? e : $1 == "decode" ? d : i }
    $2 > budget { printf "%s: %s %s over its budget of %s\n", who, $1, $2, budget }' <<<"$counts")
done
[ -z "$over" ] || fail "$over"

# Under arm926 not one instruction of the NEON kernel may run: the guest
# addresses executed in a conversion each way, against the kernel's functions.
qemu-arm -L "$v5te_root" -cpu arm926 -d page -D build-arm/page.log "$v5te_program" </dev/null >/dev/null
# qemu logs where the code segment starts; less its link-time address, that
# is where the program was loaded (0 for a program at fixed addresses; a
# static PIE one's code segment is not its first).
code_start=$(sed -n 's/^start_code *0x\([0-9a-f]*\)/\1/p' build-arm/page.log)
code_end=$(sed -n 's/^end_code *0x\([0-9a-f]*\)/\1/p' build-arm/page.log)
code_address=$(arm-linux-gnueabi-readelf -lW "$v5te_program" | awk '$1 == "LOAD" && / R E / { print $3; exit }')
base=$(printf '%x' $((16#$code_start - code_address)))
LC_ALL=C arm-linux-gnueabi-nm --defined-only \
  "$(dirname "$v5te_program")/CMakeFiles/b64.dir/platform/base64/kernels/neon_aarch32.cpp.o" |
  awk '$2 == "t" || $2 == "T" { print $3 }' | LC_ALL=C sort -u >build-arm/neon.names
LC_ALL=C arm-linux-gnueabi-nm --defined-only -S "$v5te_program" | awk 'NF == 4 { print $4, $1, $2 }' |
  LC_ALL=C sort -k1,1 | LC_ALL=C join -o 1.2,1.3 - build-arm/neon.names |
  while read -r start size; do
    # Fixed-width hex, as qemu logs addresses, compares as text.
    printf '%08x %08x\n' $((16#$base + 16#$start)) $((16#$base + 16#$start + 16#$size))
  done >build-arm/neon.ranges
[ -s build-arm/neon.ranges ] || fail "no function of neon_aarch32.cpp found in $v5te_program"
# Addresses outside the code would let every trace pass.
outside=$(awk -v lo="$(printf '%08x' $((16#$code_start)))" -v hi="$(printf '%08x' $((16#$code_end)))" \
  '$1 "" < lo || $2 "" > hi' build-arm/neon.ranges)
[ -z "$outside" ] || fail "the NEON kernel's functions at $outside lie outside the code, 0x$code_start-0x$code_end"
head -c 30000 /dev/urandom >build-arm/sample.bin
qemu-arm -L "$v5te_root" -cpu arm926 "$v5te_program" <build-arm/sample.bin >build-arm/sample.txt
for args in "" "-d" "-d -i"; do
  input=build-arm/sample.txt
  [ -z "$args" ] && input=build-arm/sample.bin
  rm -f build-arm/exec.log
  mkfifo build-arm/exec.log
  sed -n 's/^Trace [^[]*\[[0-9a-f]*\/\([0-9a-f]*\)\/.*/\1/p' <build-arm/exec.log | sort -u >build-arm/exec.pcs &
  # shellcheck disable=SC2086  # args is a list of words
  qemu-arm -L "$v5te_root" -cpu arm926 -singlestep -d nochain,exec -D build-arm/exec.log "$v5te_program" $args \
    <"$input" >build-arm/sample.out
  wait $!
  ran=$(awk 'NR == FNR { lo[NR] = $1 ""; hi[NR] = $2 ""; n = NR; next }
    { pc = $1 ""; for (k = 1; k <= n; ++k) if (pc >= lo[k] && pc < hi[k]) { print pc; exit } }' build-arm/neon.ranges build-arm/exec.pcs)
  [ -z "$ran" ] || fail "under arm926, b64 $args ran NEON kernel code at guest address 0x$ran"
done
cmp -s build-arm/sample.out build-arm/sample.bin || fail "under arm926 the sample did not come back"
echo "under arm926: not one of the $(wc -l <build-arm/neon.ranges) functions of the NEON kernel ran while" \
  "encoding, decoding and decoding with -i"

step "done"
