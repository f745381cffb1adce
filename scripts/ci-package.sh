#!/usr/bin/env bash
# Checks what ships: the manual page is clean, `cmake --install` lays out the
# files, and the Debian package builds, unpacks and runs. Builds in
# build-package/ (Release) and installs what it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "ci-package: $*" >&2
  exit 1
}

bash scripts/deps.sh cmake make g++ groff-base dpkg-dev file gzip

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== manual page: groff -man -ww -z"
warnings=$(groff -man -ww -z man/b64.1 2>&1) || fail "groff failed on man/b64.1"
[ -z "$warnings" ] || fail "groff reports on man/b64.1:"$'\n'"$warnings"

echo "== build (build-package, Release)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DB64_BUILD_TESTS=OFF -DB64_WERROR=ON >/dev/null
cmake --build build-package --target b64 -j "$(nproc)"

echo "== cmake --install into a scratch prefix"
cmake --install build-package --prefix "$scratch/prefix" >/dev/null
for path in bin/b64 share/man/man1/b64.1; do
  [ -f "$scratch/prefix/$path" ] || fail "cmake --install left no $path"
done
[ -x "$scratch/prefix/bin/b64" ] || fail "installed bin/b64 is not executable"
cmp -s man/b64.1 "$scratch/prefix/share/man/man1/b64.1" || fail "installed manual page differs from man/b64.1"

echo "== cpack -G DEB"
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
debs=(build-package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in build-package, found: ${debs[*]}"
deb=${debs[0]}
echo "$deb"

echo "== dpkg-deb -I"
dpkg-deb -I "$deb"
version=$(sed -n 's/^project(b64 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Package)" = b64 ] || fail "package name is not b64"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "package version is not $version-1"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section is not utils"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package has no maintainer"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "package dependencies were not computed (no libc6)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] || fail "package has no long description"
[ "$(basename "$deb")" = "b64_${version}-1_$(dpkg --print-architecture).deb" ] || fail "unexpected file name $deb"

echo "== unpack and run the packaged binary"
dpkg-deb -x "$deb" "$scratch/root"
packaged="$scratch/root/usr/bin/b64"
[ -x "$packaged" ] || fail "package holds no usr/bin/b64"
[ -f "$scratch/root/usr/share/man/man1/b64.1.gz" ] || fail "package holds no usr/share/man/man1/b64.1.gz"
gzip -dc "$scratch/root/usr/share/man/man1/b64.1.gz" | cmp -s - man/b64.1 || fail "packaged manual page differs"
file "$packaged"
encoded=$(printf hello | "$packaged")
[ "$encoded" = aGVsbG8= ] || fail "packaged b64 encoded hello as '$encoded'"
decoded=$(printf 'aGVs\r\nbG8=\n' | "$packaged" -d)
[ "$decoded" = hello ] || fail "packaged b64 -d decoded '$decoded'"
echo "printf hello | usr/bin/b64 -> $encoded; and back -> $decoded"

echo "ci-package: ok"
