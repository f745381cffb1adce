#!/usr/bin/env bash
# The 32-bit little-endian MIPS target, under qemu-user:
#   1. cross-builds b64 and the unit suite into build-mips (GoogleTest built
#      for the target from Debian's sources first);
#   2. target checks: the binary is a 32-bit little-endian MIPS program, and
#      the program's own code opens files with 64-bit offsets (open64), which
#      an emulator on a 64-bit host cannot show by running it;
#   3. runs the unit suite on the target;
#   4. runs the whole command-line suite, built for this machine, against
#      build-mips/b64 through qemu-mipsel;
#   5. builds b64 for big-endian MIPS too (build-mips/be) and runs the
#      command-line suite against it, so no result depends on the byte order;
#   6. the Release build (build-mips/release) within its budgets: stripped
#      size, run-time libraries, and guest instructions per 3-byte group and
#      at start-up (bench/count.sh; exact counts, not timings); and
#      hardened (PIE, stack protector);
#   7. its Debian package, b64_VERSION-1_mipsel.deb: architecture and
#      dependency fields, its binary run under qemu-mipsel, and lintian.
# B64_HOST_CLI_TESTS may name an already built host b64_cli_tests to use.
# B64_RELEASE_BUILD may name the folder where scripts/release.sh has built
# (CI: after scripts/ci-release.sh): its mipsel package build is the Release
# build of 6 and 7, not built again, and 5 is left out, the release stage
# having run the command-line suite against its static big-endian program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh cmake make g++ libgtest-dev libgmock-dev googletest qemu-user \
  g++-mipsel-linux-gnu binutils-mipsel-linux-gnu g++-mips-linux-gnu
jobs=$(nproc)
toolchain=$root/cmake/mips-linux-gnu.cmake
step() { printf '\n== %s (%ds)\n' "$1" "$SECONDS"; }

step "GoogleTest for the target"
bash scripts/target-gtest.sh "$toolchain" build-mips

step "b64 and the unit suite for mipsel-linux-gnu"
cmake -S . -B build-mips -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DB64_TARGET_ROOT="$root/build-mips/root" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build-mips -j "$jobs" --target b64 b64_unit_tests

step "target checks"
header=$(mipsel-linux-gnu-readelf -h build-mips/b64)
for want in 'Class: *ELF32' 'Data: *2.s complement, little endian' 'Machine: *MIPS'; do
  if ! grep -Eq "$want" <<<"$header"; then
    echo "build-mips/b64 is not a 32-bit little-endian MIPS program (no '$want'):" >&2
    echo "$header" >&2
    exit 1
  fi
done
imports=$(mipsel-linux-gnu-nm --undefined-only build-mips/libb64core.a)
if ! grep -qw open64 <<<"$imports" || grep -Eqw 'open|lseek|fstat|stat|pread' <<<"$imports"; then
  echo "the program's code does not open and read files with 64-bit offsets; it imports:" >&2
  echo "$imports" >&2
  exit 1
fi
echo "build-mips/b64: 32-bit little-endian MIPS; files are opened with open64"

step "unit suite on the target"
ctest --test-dir build-mips -E '^cli$' --output-on-failure -j "$jobs"

step "command-line suite for this machine"
cli=$(bash scripts/host-cli-tests.sh build-mips)

step "command-line suite on mipsel-linux-gnu"
"$cli" --binary=build-mips/b64 --prefix="qemu-mipsel -L /usr/mipsel-linux-gnu"

release=build-mips/release
if [ -n "${B64_RELEASE_BUILD:-}" ]; then
  release=$B64_RELEASE_BUILD/deb-mipsel
  [ -f "$release/b64" ] || { echo "no Release build in $release (run scripts/release.sh first)" >&2; exit 1; }
  step "big-endian mips-linux-gnu: the release stage ran the command-line suite against its static program"
else
  step "b64 for big-endian mips-linux-gnu"
  cmake -S . -B build-mips/be -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DB64_TARGET_TRIPLE=mips-linux-gnu \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-mips/be -j "$jobs" --target b64
  if ! mips-linux-gnu-readelf -h build-mips/be/b64 | grep -q 'big endian'; then
    echo "build-mips/be/b64 is not big-endian" >&2
    exit 1
  fi

  step "command-line suite on mips-linux-gnu (big-endian)"
  # The file past 2 GiB has been read on the target already.
  "$cli" --binary=build-mips/be/b64 --prefix="qemu-mips -L /usr/mips-linux-gnu" --gtest_filter='-LargeFileTest.*'
fi

step "Release build for mipsel-linux-gnu: size and libraries"
# Budgets of the Release build: the targets for the MIPS box.
max_size=69632
max_encode=13.6
max_decode=24.6
max_decode_i=41.2
max_startup=250000
if [ -z "${B64_RELEASE_BUILD:-}" ]; then
  cmake -S . -B "$release" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DB64_WERROR=ON \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$release" -j "$jobs" --target b64
fi
echo "$release/b64"
mipsel-linux-gnu-strip -o "$release/b64.stripped" "$release/b64"
size=$(stat -c %s "$release/b64.stripped")
echo "stripped size: $size bytes (budget $max_size)"
if [ "$size" -gt "$max_size" ]; then
  echo "the stripped Release binary is over its budget" >&2
  exit 1
fi
# The C library, and the dynamic loader that comes with it.
needed=$(mipsel-linux-gnu-readelf -d "$release/b64" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
echo "run-time libraries:" $needed
for library in $needed; do
  if [ "$library" != libc.so.6 ] && [ "$library" != ld.so.1 ]; then
    echo "the program needs $library at run time, more than the C library" >&2
    exit 1
  fi
done

# On MIPS the program links without relro (and so without bind-now).
bash scripts/check-hardening.sh "$release/b64" mipsel-linux-gnu --no-relro

step "guest instructions (bench/count.sh)"
counts=$(bash bench/count.sh "$release/b64" qemu-mipsel - /usr/mipsel-linux-gnu)
echo "$counts"
over=$(awk -v s="$max_startup" -v e="$max_encode" -v d="$max_decode" -v i="$max_decode_i" '
  { budget = $1 == "startup" ? s : $1 == "encode" ? e : $1 == "decode" ? d : i }
  $2 > budget { printf "%s: %s over its budget of %s\n", $1, $2, budget }' <<<"$counts")
if [ -n "$over" ]; then
  echo "$over" >&2
  exit 1
fi

step "Debian package for mipsel"
if [ -z "${B64_RELEASE_BUILD:-}" ]; then
  rm -f "$release"/b64_*.deb
  (cd "$release" && cpack -G DEB >/dev/null)
fi
deb=$(ls "$release"/b64_*-1_mipsel.deb)
for want in 'Architecture: mipsel' 'Depends: libc6 \(>= [0-9.]+\)'; do
  if ! dpkg-deb -f "$deb" Architecture Depends | grep -Eqx "$want"; then
    echo "$deb: no '$want' among its fields:" >&2
    dpkg-deb -f "$deb" >&2
    exit 1
  fi
done
rm -rf "$release/unpacked"
dpkg-deb -x "$deb" "$release/unpacked"
packaged="$release/unpacked/usr/bin/b64"
got=$(printf hello | qemu-mipsel -L /usr/mipsel-linux-gnu "$packaged")
back=$(printf %s "$got" | qemu-mipsel -L /usr/mipsel-linux-gnu "$packaged" -d)
if [ "$got" != aGVsbG8= ] || [ "$back" != hello ]; then
  echo "the packaged binary encodes hello as '$got' and decodes that as '$back'" >&2
  exit 1
fi
echo "$deb: $(dpkg-deb -f "$deb" Architecture Depends | tr '\n' ' '); its binary runs"
# In CI the release stage has run lintian on this package, with the others.
[ -n "${B64_RELEASE_BUILD:-}" ] || bash scripts/lint-debs.sh "$deb"

step "done"
