#!/usr/bin/env bash
# Makes the release files of the last commit in dist/:
#
#   b64-VERSION-TARGET-linux.tar.gz   for x86_64, aarch64, arm (ARMv5TE and
#       later, soft-float ABI), mipsel and mips (big-endian; MIPS32r2, with
#       or without an FPU): one folder b64-VERSION-TARGET-linux/ holding b64,
#       stripped and linked statically against musl (cmake/static-musl.cmake,
#       scripts/musl.sh), its manual page b64.1, README.md, LICENSE,
#       CHANGELOG.md, and completion/ with the bash, zsh and fish
#       completions (b64.bash, _b64, b64.fish); it runs on a box with any C
#       library, or none;
#   b64_VERSION-1_ARCH.deb            for amd64, arm64, armhf and mipsel,
#       linked dynamically against Debian's C library, as `cpack` makes it;
#   SHA256SUMS                        of all of them, for `sha256sum -c`.
#
#   bash scripts/release.sh
#
# Two runs on one commit give the same bytes wherever they run: dates come
# from SOURCE_DATE_EPOCH (default: the last commit's time), the archives hold
# fixed owners (0/0), modes and mtimes in name order, and are compressed with
# gzip -n. Each static binary is run once under qemu-user with no library
# root, on the oldest core it is for, before it is packed
# (scripts/ci-release.sh checks them in full).
#
# Everything is built in build-release/ (B64_RELEASE_BUILD to choose another
# folder) and put together in a folder beside dist/, which becomes dist/ only
# when every file is there: a failed run leaves no dist/ at all. musl is built
# once per target in BUILD/musl/ and again only when its recipe changes
# (B64_MUSL_BUILD names another folder holding musl/ to take it from). Installs
# the compilers and qemu-user when run as root; otherwise names the Debian
# packages that are missing. B64_RELEASE_ALLOW_DIRTY=1 makes a release of a
# checkout with uncommitted changes (for trying the script out only).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

# Target name in the archive, the package's compiler triple (its binutils
# strip both programs), qemu ("-": runs here), the oldest CPU model the
# archive is for ("-": qemu's default), the package's toolchain file ("-":
# this machine's compiler), Debian architecture of its package ("-": none).
targets=(
  "x86_64 x86_64-linux-gnu - - - amd64"
  "aarch64 aarch64-linux-gnu qemu-aarch64 - cmake/arm-linux-gnu.cmake arm64"
  "arm arm-linux-gnueabihf qemu-arm arm926 cmake/arm-linux-gnu.cmake armhf"
  "mipsel mipsel-linux-gnu qemu-mipsel 24Kc cmake/mips-linux-gnu.cmake mipsel"
  "mips mips-linux-gnu qemu-mips 24Kc cmake/mips-linux-gnu.cmake -"
)

# ------------------------------------------------------------ tools
# The static programs: clang-19, libc++-19's headers and lld-19, musl's
# source (dpkg-dev) and the cross gcc that builds musl for each target
# (arm-linux-gnueabi's for ARMv5TE).
packages=(cmake make g++ dpkg-dev file gzip tar coreutils git qemu-user clang-19 libc++-19-dev lld-19
  gcc-arm-linux-gnueabi)
for target in "${targets[@]:1}"; do
  read -r _ triple _ <<<"$target"
  packages+=("g++-$triple" "binutils-$triple")
done
bash scripts/deps.sh "${packages[@]}" ||
  fail "the Debian packages above are missing: run this as root, or install them first"
missing=()
for target in "${targets[@]}"; do
  read -r name triple qemu _ <<<"$target"
  compiler=$triple-g++
  [ "$name" = x86_64 ] && compiler=g++
  for tool in "$compiler" "$triple-strip" "$qemu" clang++-19; do
    [ "$tool" = - ] || command -v "$tool" >/dev/null || missing+=("$tool (for $name)")
  done
done
[ ${#missing[@]} -eq 0 ] || fail "missing cross compilers or emulators: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
[ "$(uname -m)" = x86_64 ] || fail "release.sh runs on an x86_64 machine (it builds the x86_64 files natively)"

# ------------------------------------------------------------ the commit
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "needs a git checkout"
if [ -n "$(git status --porcelain --untracked-files=no)" ] && [ "${B64_RELEASE_ALLOW_DIRTY:-}" != 1 ]; then
  fail "the checkout has uncommitted changes; a release is made of a commit"
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
version=$(sed -n 's/^project(b64 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
jobs=${B64_JOBS:-$(nproc)}
build=${B64_RELEASE_BUILD:-$root/build-release}
mkdir -p "$build"
build=$(cd "$build" && pwd)

dist=$root/dist
rm -rf "$dist" "$root"/.dist-partial.*  # an older release must not pass for this commit's
staging=$(mktemp -d "$root/.dist-partial.XXXXXX")
trap 'rm -rf "$staging"' EXIT
empty_root=$build/empty-root  # QEMU_LD_PREFIX of a static program: nothing
rm -rf "$empty_root"
mkdir -p "$empty_root"

step() { printf '== %s (%ds)\n' "$1" "$SECONDS"; }

# Configures and builds b64 in FOLDER (made afresh), Release, with further
# cmake arguments (the toolchain).
build_b64() {
  local folder=$1
  shift
  rm -rf "$folder"
  cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DB64_WERROR=ON \
    "$@" >"$folder.log" 2>&1 || { cat "$folder.log" >&2; fail "configuring $folder failed"; }
  cmake --build "$folder" -j "$jobs" --target b64 >>"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; fail "building $folder failed"; }
}

# Packs FOLDER (in the current folder) into ARCHIVE the same way every time.
pack() {
  local folder=$1 archive=$2
  tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --mode='u=rwX,go=rX' --no-acls --no-xattrs --no-selinux "$folder" | gzip -9n >"$archive"
}

# ------------------------------------------------------------ static archives
musl_build=${B64_MUSL_BUILD:-$build}
for target in "${targets[@]}"; do
  read -r name triple qemu cpu _ <<<"$target"
  step "musl for $name"
  musl=$(bash scripts/musl.sh "$name" "$musl_build") || fail "musl for $name could not be built"
  step "static b64 for $name"
  folder=$build/static-$name
  build_b64 "$folder" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/static-musl.cmake" -DB64_STATIC_TARGET="$name" \
    -DB64_MUSL_ROOT="$musl" -DB64_STATIC=ON
  program=$folder/b64.stripped
  "$triple-strip" -o "$program" "$folder/b64"
  file "$program" | grep -Eq 'static(ally|-pie) linked' || fail "$folder/b64 is not statically linked: $(file -b "$program")"
  run=("$qemu" "$program")
  [ "$cpu" = - ] || run=("$qemu" -cpu "$cpu" "$program")
  [ "$qemu" = - ] && run=("$program")
  encoded=$(printf hello | QEMU_LD_PREFIX=$empty_root "${run[@]}") || true
  [ "$encoded" = aGVsbG8= ] || fail "the static $name b64 encoded hello as '$encoded' under ${run[*]:0:3} with no library root"

  top=b64-$version-$name-linux
  rm -rf "${folder:?}/$top"
  mkdir "$folder/$top"
  cp "$program" "$folder/$top/b64"
  cp "$folder/man/b64.1" README.md LICENSE CHANGELOG.md "$folder/$top/"
  mkdir "$folder/$top/completion"
  cp completion/b64.bash completion/_b64 completion/b64.fish "$folder/$top/completion/"
  (cd "$folder" && pack "$top" "$staging/$top.tar.gz")
done

# ------------------------------------------------------------ Debian packages
for target in "${targets[@]}"; do
  read -r name triple _ _ toolchain arch <<<"$target"
  [ "$arch" = - ] && continue
  step "Debian package for $arch ($triple)"
  folder=$build/deb-$arch
  cross=()
  [ "$toolchain" != - ] && cross=(-DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" -DB64_TARGET_TRIPLE="$triple")
  build_b64 "$folder" "${cross[@]}"
  (cd "$folder" && cpack -G DEB >>"$folder.log" 2>&1) || { cat "$folder.log" >&2; fail "cpack failed in $folder"; }
  deb=$folder/b64_${version}-1_$arch.deb
  [ -f "$deb" ] || fail "cpack made no $(basename "$deb") in $folder"
  cp "$deb" "$staging/"
done

# ------------------------------------------------------------ checksums
step "SHA256SUMS"
(
  cd "$staging"
  printf '%s\n' *.tar.gz *.deb | LC_ALL=C sort | xargs sha256sum -- >SHA256SUMS
  sha256sum --quiet -c SHA256SUMS
)
chmod 0755 "$staging"
mv "$staging" "$dist"
trap - EXIT
step "dist/ for b64 $version ($(date -u -d "@$SOURCE_DATE_EPOCH" +%F))"
(cd "$dist" && ls -l -- *)
