#!/usr/bin/env bash
# The 64-bit ARM target, under qemu-user:
#   1. cross-builds b64 and the unit suite into build-aarch64 (GoogleTest
#      built for the target from Debian's sources first);
#   2. checks the binary is a hardened 64-bit ARM program that chose the neon
#      kernel;
#   3. runs the unit suite on the target, where the differential tests pit
#      the neon kernel against the portable one;
#   4. runs the command-line suite, built for this machine, against
#      build-aarch64/b64 through qemu-aarch64, all but the file past 2 GiB;
#   5. builds the arm64 Debian package, checks its architecture and
#      dependencies, unpacks it and runs its binary under qemu-aarch64, and
#      runs lintian on it.
# B64_HOST_CLI_TESTS may name an already built host b64_cli_tests to use.
# B64_RELEASE_BUILD may name the folder where scripts/release.sh has built
# (CI: after scripts/ci-release.sh): 5 then checks the arm64 package made
# there instead of making one here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh cmake make g++ libgtest-dev libgmock-dev googletest qemu-user \
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu dpkg-dev file
jobs=$(nproc)
toolchain=$root/cmake/arm-linux-gnu.cmake
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
step() { printf '\n== %s (%ds)\n' "$1" "$SECONDS"; }
fail() {
  echo "ci-aarch64: $*" >&2
  exit 1
}

step "GoogleTest for the target"
bash scripts/target-gtest.sh "$toolchain" build-aarch64

step "b64 and the unit suite for aarch64-linux-gnu"
# cpack below would first build everything, the command-line suite for the
# target too, which runs on this machine instead.
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DB64_TARGET_ROOT="$root/build-aarch64/root" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB64_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  >/dev/null
cmake --build build-aarch64 -j "$jobs" --target b64 b64_unit_tests

step "target checks"
header=$(aarch64-linux-gnu-readelf -h build-aarch64/b64)
for want in 'Class: *ELF64' 'Data: *2.s complement, little endian' 'Machine: *AArch64'; do
  grep -Eq "$want" <<<"$header" || fail "build-aarch64/b64 is not a 64-bit ARM program (no '$want'):"$'\n'"$header"
done
echo "build-aarch64/b64: 64-bit little-endian AArch64"
bash scripts/check-hardening.sh build-aarch64/b64 aarch64-linux-gnu

step "unit suite on the target"
ctest --test-dir build-aarch64 -E '^cli$' --output-on-failure -j "$jobs"
# The differential tests above cover every kernel the target runs; make sure
# that includes neon, so a build that left it out cannot pass unnoticed.
"${qemu[@]}" build-aarch64/tests/b64_unit_tests --gtest_list_tests --gtest_filter='Available/KernelTest.*' |
  grep -qw neon || fail "the unit suite on the target does not run the neon kernel"

step "command-line suite for this machine"
cli=$(bash scripts/host-cli-tests.sh build-aarch64)

step "command-line suite on aarch64-linux-gnu"
# Not the file past 2 GiB: file offsets are 64 bits wide on a 64-bit target
# whatever the build, and reading it through qemu's NEON takes a minute.
# The 32-bit MIPS stage reads it where the width matters.
"$cli" --binary=build-aarch64/b64 --prefix="${qemu[*]}" --gtest_filter='-LargeFileTest.*'

step "arm64 Debian package"
packaging=build-aarch64
if [ -n "${B64_RELEASE_BUILD:-}" ]; then
  packaging=$B64_RELEASE_BUILD/deb-arm64
else
  rm -f build-aarch64/*.deb
  (cd build-aarch64 && cpack -G DEB >/dev/null)
fi
debs=("$packaging"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $packaging, found: ${debs[*]}"
deb=${debs[0]}
dpkg-deb -I "$deb"
version=$(sed -n 's/^project(b64 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "b64_${version}-1_arm64.deb" ] || fail "unexpected file name $deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "package architecture is not arm64"
depends=$(dpkg-deb -f "$deb" Depends)
grep -Eq '^libc6 \(>= [0-9.]+\)$' <<<"$depends" || fail "package depends on '$depends', not on one libc6 version"
# The C library named must have every symbol version the program asks for.
needed=$(aarch64-linux-gnu-readelf -V "$packaging/b64" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
named=$(sed 's/^libc6 (>= \(.*\))$/\1/' <<<"$depends")
[ "$(printf '%s\n%s\n' "$needed" "$named" | sort -V | tail -1)" = "$named" ] ||
  fail "package depends on libc6 >= $named, but the program needs GLIBC_$needed"
echo "Depends: $depends (the program needs GLIBC_$needed)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
packaged=$scratch/usr/bin/b64
file "$packaged" | grep -q 'ARM aarch64' || fail "packaged usr/bin/b64 is not an aarch64 program"
encoded=$(printf hello | "${qemu[@]}" "$packaged")
[ "$encoded" = aGVsbG8= ] || fail "packaged b64 encoded hello as '$encoded'"
decoded=$(printf 'aGVs\r\nbG8=\n' | "${qemu[@]}" "$packaged" -d)
[ "$decoded" = hello ] || fail "packaged b64 -d decoded '$decoded'"
echo "printf hello | usr/bin/b64 -> $encoded; and back -> $decoded"
# In CI the release stage has run lintian on this package, with the others.
[ -n "${B64_RELEASE_BUILD:-}" ] || bash scripts/lint-debs.sh "$deb"

step "done"
