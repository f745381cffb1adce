#!/usr/bin/env bash
# The release files (scripts/release.sh), checked:
#   1. dist/ holds the five archives, the four packages and SHA256SUMS, and
#      `sha256sum -c SHA256SUMS` passes;
#   2. each archive holds one folder b64-VERSION-TARGET-linux/ with b64, b64.1,
#      README.md, LICENSE, CHANGELOG.md and completion/{_b64,b64.bash,
#      b64.fish}, owned by 0/0, modes 0755/0644, dated SOURCE_DATE_EPOCH, in
#      name order, gzip'd without name or time;
#   3. each b64 in them is a stripped, statically linked program for its
#      target, within its size budget (96 KiB for arm, mipsel and mips,
#      160 KiB for x86_64 and aarch64); arm's is for ARMv5TE with the
#      soft-float ABI; on MIPS it holds no floating-point instruction (no $f
#      register in objdump -d), and the mipsel and mips ones keep the MIPS
#      budgets of guest instructions under qemu -cpu 24Kc (bench/count.sh):
#      at most 13.6 / 24.6 / 41.2 a group (encode, decode, decode -i) and
#      60,000 to start;
#   3b. each static program is hardened as cmake/static-musl.cmake says
#      (scripts/check-hardening.sh --static on the unstripped program in
#      build-release/): all with calls to __stack_chk_fail; x86_64, aarch64
#      and arm a static PIE (ELF type DYN, no interpreter) with relro and
#      bind-now, mipsel and mips at fixed addresses (docs/building.md says
#      why); and a probe built by the same recipe
#      (tests/hardening/static_probe.cpp), run on the target's oldest core,
#      prints a nonzero canary that differs between two runs, is ended by
#      the stack protector when it overruns a local buffer, and, where relro
#      is claimed, by the fault of a write to the relro segment;
#   4. the command-line suite, built for this machine, passes against each
#      one: natively and whole for x86_64, under qemu-user with an empty
#      library root (QEMU_LD_PREFIX, no -L) and the CPU models of the boxes
#      for the others (mipsel and mips on a 24Kc without FPU, mipsel once
#      more on a 74Kf with one, arm on an ARM926 and a Cortex-A7, aarch64 on
#      qemu's default), all but the file past 2 GiB (the 4 GiB stream and the
#      peak-memory test skip themselves under an emulator);
#   5. each package is for its architecture, depends on libc6 alone, and its
#      program runs (under qemu with the target's libraries); lintian reports
#      no error or warning on any of them (scripts/lint-debs.sh);
#   6. release.sh run again on a clone of the commit in another folder, with
#      another umask, time zone and locale, makes byte-identical files; on a
#      mismatch it shows what differs.
# B64_HOST_CLI_TESTS may name an already built host b64_cli_tests to use.
# Leaves dist/ and build-release/ for the stages after it (ci-mips.sh,
# ci-aarch64.sh and ci-package.sh take their packages from there).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "ci-release: $*" >&2
  exit 1
}
step() { printf '\n== %s (%ds)\n' "$1" "$SECONDS"; }

bash scripts/deps.sh cmake make g++ libgtest-dev libgmock-dev dpkg-dev file gzip tar git perl-base
version=$(sed -n 's/^project(b64 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
empty_root=$scratch/empty-root
mkdir "$empty_root"

# Target, the package's compiler triple (its binutils read both programs),
# qemu ("-": runs here), `file`'s words for its machine, size budget of the
# stripped static program in bytes, Debian architecture ("-": no package).
targets=(
  "x86_64 x86_64-linux-gnu - 64-bit_LSB.*x86-64 163840 amd64"
  "aarch64 aarch64-linux-gnu qemu-aarch64 64-bit_LSB.*ARM_aarch64 163840 arm64"
  "arm arm-linux-gnueabihf qemu-arm 32-bit_LSB.*ARM,_EABI5 98304 armhf"
  "mipsel mipsel-linux-gnu qemu-mipsel 32-bit_LSB.*MIPS32_rel2 98304 mipsel"
  "mips mips-linux-gnu qemu-mips 32-bit_MSB.*MIPS32_rel2 98304 -"
)
# The command-line suite's runs: target, and the command it runs under
# ("-": natively), with the CPU models of the boxes' own cores.
suites=(
  "x86_64 -"
  "aarch64 qemu-aarch64"
  "arm qemu-arm -cpu arm926"
  "arm qemu-arm -cpu cortex-a7"
  "mipsel qemu-mipsel -cpu 24Kc"
  "mipsel qemu-mipsel -cpu 74Kf"
  "mips qemu-mips -cpu 24Kc"
)

step "release.sh"
bash scripts/release.sh

step "dist/: its files and SHA256SUMS"
expected=SHA256SUMS
for target in "${targets[@]}"; do
  read -r name _ _ _ _ arch <<<"$target"
  expected+=$'\n'"b64-$version-$name-linux.tar.gz"
  [ "$arch" = - ] || expected+=$'\n'"b64_${version}-1_$arch.deb"
done
found=$(cd dist && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
[ "$found" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "dist/ holds other files than expected:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$found"))"
listed=$(awk '{print $2}' dist/SHA256SUMS | LC_ALL=C sort)
[ "$listed" = "$(grep -vx SHA256SUMS <<<"$found")" ] || fail "SHA256SUMS does not list every other file once"
(cd dist && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"

step "archives: layout, owners, modes, dates"
source_time=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T')
for target in "${targets[@]}"; do
  read -r name _ <<<"$target"
  top=b64-$version-$name-linux
  archive=dist/$top.tar.gz
  # Byte 3 of a gzip header holds its flags (8: a file name follows), bytes
  # 4-7 its time stamp: gzip -n leaves both zero.
  [ "$(od -An -tx1 -j3 -N5 "$archive" | tr -d ' ')" = 0000000000 ] || fail "$archive has a name or time in its gzip header"
  listing=$(tar -tvz --full-time --numeric-owner -f "$archive" | awk '{print $1, $2, $4, $5, $6}')
  want="drwxr-xr-x 0/0 $source_time $top/
-rw-r--r-- 0/0 $source_time $top/CHANGELOG.md
-rw-r--r-- 0/0 $source_time $top/LICENSE
-rw-r--r-- 0/0 $source_time $top/README.md
-rwxr-xr-x 0/0 $source_time $top/b64
-rw-r--r-- 0/0 $source_time $top/b64.1
drwxr-xr-x 0/0 $source_time $top/completion/
-rw-r--r-- 0/0 $source_time $top/completion/_b64
-rw-r--r-- 0/0 $source_time $top/completion/b64.bash
-rw-r--r-- 0/0 $source_time $top/completion/b64.fish"
  [ "$listing" = "$want" ] || fail "$archive does not hold what it should:"$'\n'"$(diff <(echo "$want") <(echo "$listing"))"
  mkdir "$scratch/$name"
  tar -xzf "$archive" -C "$scratch/$name"
  for document in README.md LICENSE CHANGELOG.md completion/_b64 completion/b64.bash completion/b64.fish; do
    cmp -s "$document" "$scratch/$name/$top/$document" || fail "$archive: $document differs from the source's"
  done
  cmp -s "build-release/static-$name/man/b64.1" "$scratch/$name/$top/b64.1" || fail "$archive: b64.1 is not the built page"
  grep -q "^\.TH .* $(date -u -d "@$SOURCE_DATE_EPOCH" +%F) " "$scratch/$name/$top/b64.1" ||
    fail "$archive: b64.1 is not dated with the source date"
  echo "$archive: $top/ {b64, b64.1, README.md, LICENSE, CHANGELOG.md, completion/}, 0/0, $source_time"
done

step "static programs: machine, size, no floating point on MIPS"
printf '%-8s %10s %8s\n' target b64 budget
for target in "${targets[@]}"; do
  read -r name triple _ machine budget _ <<<"$target"
  program=$scratch/$name/b64-$version-$name-linux/b64
  description=$(file -b "$program")
  for word in "${machine//_/ }" 'static(ally|-pie) linked' ', stripped'; do
    grep -Eq "$word" <<<"$description" || fail "the $name b64 is not '$word': $description"
  done
  size=$(stat -c %s "$program")
  printf '%-8s %10d %8d\n' "$name" "$size" "$budget"
  [ "$size" -le "$budget" ] || fail "the static $name b64 has $size bytes, over its budget of $budget"
  case $name in
    arm)
      # Runs on ARMv5TE and later, and passes floating-point values, if
      # any, in integer registers, whatever the core has.
      "$triple-readelf" -h "$program" | grep -q 'Flags:.*soft-float ABI' ||
        fail "the arm b64 is not for the soft-float ABI: $("$triple-readelf" -h "$program" | grep Flags)"
      "$triple-readelf" -A "$program" | grep -Eq 'Tag_CPU_arch: v5TE$' ||
        fail "the arm b64 is not for ARMv5TE: $("$triple-readelf" -A "$program" | grep Tag_CPU_arch)"
      ;;
    mips*)
      # The routers' cores have no FPU and their kernels no FPU emulator.
      fpu=$("$triple-objdump" -d "$program" | grep -E '\$f[0-9]' | head -3 || true)
      [ -z "$fpu" ] || fail "the $name b64 holds floating-point instructions:"$'\n'"$fpu"
      ;;
  esac
done

step "static programs: hardening, and a probe of it on each target"
# Target, what its program carries (pie: static PIE with relro and
# bind-now; fixed: fixed addresses without relro), the command the probe
# runs under ("-": natively) on the oldest core the archive is for.
hardening=(
  "x86_64 pie -"
  "aarch64 pie qemu-aarch64"
  "arm pie qemu-arm -cpu arm926"
  "mipsel fixed qemu-mipsel -cpu 24Kc"
  "mips fixed qemu-mips -cpu 24Kc"
)
# Runs the probe: probe NAME MODE; its output in $probe_output, status in
# $probe_status. Its ends by a signal leave no core file.
probe() {
  local name=$1 mode=$2 run=()
  [ "$prefix" = - ] || read -r -a run <<<"$prefix"
  probe_status=0
  probe_output=$(
    ulimit -c 0
    QEMU_LD_PREFIX=$empty_root "${run[@]}" "build-release/static-$name/b64_static_probe" "$mode" 2>/dev/null
  ) || probe_status=$?
}
for entry in "${hardening[@]}"; do
  read -r name carries prefix <<<"$entry"
  triple=$(printf '%s\n' "${targets[@]}" | awk -v n="$name" '$1 == n { print $2 }')
  options=(--static)
  [ "$carries" = pie ] || options+=(--no-pie --no-relro)
  bash scripts/check-hardening.sh "build-release/static-$name/b64" "$triple" "${options[@]}"
  cmake --build "build-release/static-$name" --target b64_static_probe >"$scratch/probe-$name.log" 2>&1 ||
    { cat "$scratch/probe-$name.log" >&2; fail "the $name probe does not build"; }
  probe "$name" canary
  first=$probe_output
  probe "$name" canary
  second=$probe_output
  grep -Eqx '[0-9a-f]{8}([0-9a-f]{8})?' <<<"$first" && [ "$first" != "$second" ] && [ "$((16#$first))" -ne 0 ] ||
    fail "the $name canary is not set afresh each run: '$first', then '$second'"
  modes=(overrun)
  [ "$carries" = pie ] && modes+=(relro)
  for mode in "${modes[@]}"; do
    probe "$name" "$mode"
    [ "$probe_status" -gt 128 ] && [ -z "$probe_output" ] ||
      fail "the $name probe's $mode was not ended by a signal (status $probe_status): $probe_output"
  done
  echo "$name probe under $prefix: canaries $first and $second; ${modes[*]} ended by signals"
done

step "static mipsel and mips b64 on a 24Kc: guest instructions (bench/count.sh)"
# The MIPS budgets of the dynamic build, and a start-up without a loader.
for name in mipsel mips; do
  counts=$(bash bench/count.sh "$scratch/$name/b64-$version-$name-linux/b64" "qemu-$name" 24Kc "$empty_root")
  echo "$name: $(tr '\n' ' ' <<<"$counts")"
  over=$(awk '
    { budget = $1 == "startup" ? 60000 : $1 == "encode" ? 13.6 : $1 == "decode" ? 24.6 : 41.2 }
    $2 > budget { printf "%s: %s over its budget of %s\n", $1, $2, budget }' <<<"$counts")
  [ -z "$over" ] || fail "the static $name b64 is over its budgets:"$'\n'"$over"
done

step "command-line suite for this machine"
cli=$(bash scripts/host-cli-tests.sh build-release)

step "command-line suites against the static programs (at most $jobs at once)"
suite() {
  local name=$1 prefix=$2 program=$scratch/$1/b64-$version-$1-linux/b64
  if [ "$prefix" = - ]; then
    "$cli" --binary="$program"
  else
    QEMU_LD_PREFIX=$empty_root "$cli" --binary="$program" --prefix="$prefix" --gtest_filter='-LargeFileTest.*'
  fi
}
pids=()
failed=0
for index in "${!suites[@]}"; do
  read -r name prefix <<<"${suites[$index]}"
  suite "$name" "$prefix" >"$scratch/cli-$index.log" 2>&1 &
  pids+=("$!:$index")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    sleep 1
  done
done
for entry in "${pids[@]}"; do
  index=${entry#*:}
  read -r name prefix <<<"${suites[$index]}"
  [ "$prefix" = - ] || name+=" under $prefix"
  log=$scratch/cli-$index.log
  if wait "${entry%%:*}"; then
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log")
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log")
    left_out=
    grep -q 'Note: Google Test filter' "$log" && left_out=" (LargeFileTest.* left out)"
    echo "$name: ${passed:-0} tests passed$left_out, ${skipped:-0} skipped:" \
      "$(sed -n 's/^\[  SKIPPED \] \([A-Za-z0-9_.\/]*\)$/\1/p' "$log" | tr '\n' ' ')"
  else
    cat "$log" >&2
    echo "ci-release: the command-line suite fails against the static $name b64" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

step "Debian packages: architecture, dependency, the program runs"
for target in "${targets[@]}"; do
  read -r name triple qemu _ _ arch <<<"$target"
  [ "$arch" = - ] && continue
  deb=dist/b64_${version}-1_$arch.deb
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not for $arch"
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -Eq '^libc6 \(>= [0-9.]+\)$' <<<"$depends" || fail "$deb depends on '$depends', not on one libc6 version"
  dpkg-deb -x "$deb" "$scratch/deb-$arch"
  packaged=$scratch/deb-$arch/usr/bin/b64
  file -b "$packaged" | grep -q 'dynamically linked' || fail "$deb: usr/bin/b64 is not linked dynamically"
  run=("$packaged")
  [ "$qemu" = - ] || run=("$qemu" -L "/usr/$triple" "$packaged")
  encoded=$(printf hello | "${run[@]}")
  [ "$encoded" = aGVsbG8= ] || fail "$deb: usr/bin/b64 encoded hello as '$encoded'"
  echo "$deb: Architecture $arch, Depends $depends; printf hello | usr/bin/b64 -> $encoded"
done

step "lintian on every package"
bash scripts/lint-debs.sh dist/*.deb

step "reproducible: release.sh again in another folder (umask 0027, TZ, locale)"
git clone --quiet . "$scratch/elsewhere/b64-copy"
(
  umask 0027
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
  cd "$scratch/elsewhere/b64-copy"
  # musl is taken from the first run: it is built from pinned sources with
  # its folders mapped away, and building it again would double this stage.
  B64_RELEASE_BUILD=$scratch/elsewhere/build B64_MUSL_BUILD=$root/build-release bash scripts/release.sh \
    >"$scratch/second-release.log" 2>&1
) || {
  cat "$scratch/second-release.log" >&2
  fail "the second release.sh run failed"
}
differ=0
while IFS= read -r name; do
  other=$scratch/elsewhere/b64-copy/dist/$name
  if ! cmp "dist/$name" "$other"; then
    bash scripts/explain-difference.sh "dist/$name" "$other" >&2
    differ=1
  fi
done <<<"$found"
[ "$differ" -eq 0 ] || fail "the same commit released in two folders gives different files"
for target in "${targets[@]}"; do
  read -r name _ <<<"$target"
  ! grep -aqF "$root" "$scratch/$name/b64-$version-$name-linux/b64" || fail "the static $name b64 names the folder $root"
done
echo "all $(wc -l <<<"$found") files of dist/ are the same bytes from both runs"

step "done"
