#!/usr/bin/env bash
# Builds the C library of the static release programs, musl, from Debian's
# own source package, for one target, and prints the folder it is installed
# in (include/, lib/ with libgcc.a of the target's cross gcc beside libc.a):
#
#   bash scripts/musl.sh TARGET BUILD_FOLDER     TARGET: x86_64, aarch64, arm, mipsel or mips
#
# The source is bookworm's musl 1.2.3-1, fetched once into
# BUILD_FOLDER/musl/source with `apt-get source` through a deb-src list of the
# script's own (the machine's apt sources are left as they are), and both the
# .dsc and the upstream tarball must have the checksums below. Each target is
# built in BUILD_FOLDER/musl/TARGET with the Debian cross gcc, only the static
# library, and is built again only when its recipe (this file) changes.
#
# Per target: x86_64 and aarch64 as Debian builds them; arm for ARMv5TE in
# ARM state with the soft-float ABI (arm-linux-gnueabi), so that the program
# starts on every 32-bit ARM core from the ARM926 up; mipsel and mips for
# MIPS32 release 2 with soft float, since the routers' cores have no FPU and
# their kernels no FPU emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "musl.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: bash scripts/musl.sh TARGET BUILD_FOLDER"
target=$1
mkdir -p "$2"
build=$(cd "$2" && pwd)/musl

version=1.2.3
debian_version=$version-1
dsc_sha256=243a7462e9c751da662c4c61d4c96b6318c796ba302b72f6cdf74ea5427a9b4f
orig_sha256=7d5b0b6062521e4627e099e4c9dc8248d32a30285e959b7eecaa780cf8cfd4a4

case $target in
  x86_64) gnu=x86_64-linux-gnu musl=x86_64-linux-musl flags= ;;
  aarch64) gnu=aarch64-linux-gnu musl=aarch64-linux-musl flags= ;;
  arm) gnu=arm-linux-gnueabi musl=arm-linux-musleabi flags="-march=armv5te -marm -mfloat-abi=soft" ;;
  mipsel) gnu=mipsel-linux-gnu musl=mipsel-linux-musl flags="-march=mips32r2 -msoft-float -mno-abicalls -fno-pic" ;;
  mips) gnu=mips-linux-gnu musl=mips-linux-musl flags="-march=mips32r2 -msoft-float -mno-abicalls -fno-pic" ;;
  *) fail "unknown target '$target' (x86_64, aarch64, arm, mipsel or mips)" ;;
esac
compiler_package=gcc-$gnu
[ "$target" = x86_64 ] && compiler_package=gcc  # this machine's own

# The Debian archive this machine's apt already fetches packages from (a
# one-line or a deb822 source), so the source comes from the same place.
debian_archive() {
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" { print $2 }'
  } | grep -v -- '-security' | head -n 1
}

# ------------------------------------------------------------ the source
source_dir=$build/source/musl-$version
if [ ! -f "$source_dir/.unpacked" ]; then
  bash scripts/deps.sh dpkg-dev "$compiler_package" >&2 ||
    fail "the Debian packages above are missing: run this as root, or install them first"
  rm -rf "$build/source"
  apt_dir=$build/source/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  archive=$(debian_archive)
  [ -n "$archive" ] || fail "no Debian archive found in this machine's apt sources to fetch the source from"
  echo "deb-src $archive bookworm main" >"$apt_dir/sources.list"
  apt=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt[@]}" update -qq >&2 || fail "apt-get update of the deb-src list failed"
  (cd "$build/source" && apt-get "${apt[@]}" source --download-only -qq "musl=$debian_version" >&2) ||
    fail "apt-get source musl=$debian_version failed"
  (
    cd "$build/source"
    sha256sum --quiet -c - <<<"$dsc_sha256  musl_$debian_version.dsc
$orig_sha256  musl_$version.orig.tar.gz"
  ) || fail "the musl source does not have the pinned checksums"
  # dpkg-source checks every other file of the package against the .dsc.
  (cd "$build/source" && dpkg-source --require-strong-checksums -x "musl_$debian_version.dsc" >unpack.log 2>&1) ||
    { cat "$build/source/unpack.log" >&2; fail "dpkg-source could not unpack musl_$debian_version.dsc"; }
  touch "$source_dir/.unpacked"
fi

# ------------------------------------------------------------ the library
# The members of libc.a that b64 links, by name: the library is built of
# these alone, in a twentieth of the time the whole of it takes, and the
# program is the same, byte for byte, as one linked against the whole (a
# member that no object the program links asks for is never pulled in).
# Where the program comes to call something else of the C library, its link
# fails on the undefined symbol: add the member that defines it here.
# atomics are linked on 32-bit ARM only. __stack_chk_fail holds the stack
# protector's ending and __init_ssp, which sets the canary from the kernel's
# AT_RANDOM bytes at start (without it, __libc_start_main's empty stand-in
# leaves the canary zero).
linked_members=(_Exit __environ __errno_location __init_tls __libc_start_main __lock __set_thread_area
  __stack_chk_fail __syscall_cp _exit abort abort_lock atexit atomics bcmp block close default_attr defsysinfo
  exit free getauxval libc libc_calloc lite_malloc madvise malloc memchr memcmp memcpy memmove memset
  mmap mprotect munmap open pthread_sigmask raise read replaced restore sigaction sigaddset sigemptyset sigprocmask
  strlen syscall_ret write)

# Of the objects musl's makefile would archive (its AOBJS) for this target,
# those whose names are linked_members, in the makefile's order.
linked_objects() {
  make -s -f Makefile -f - print-aobjs <<<'print-aobjs: ; @echo $(AOBJS)' | tr ' ' '\n' |
    awk -v keep="${linked_members[*]}" '
      BEGIN { n = split(keep, names, " "); for (i = 1; i <= n; ++i) wanted[names[i]] = 1 }
      { name = $0; sub(/.*\//, "", name); sub(/\.l?o$/, "", name); if (name in wanted) print }' | tr '\n' ' '
}
prefix=$build/$target/install
recipe=$(sha256sum <"$0" | cut -c1-64)
if [ "$(cat "$build/$target/recipe" 2>/dev/null)" != "$recipe" ] || [ ! -f "$prefix/lib/libc.a" ]; then
  bash scripts/deps.sh "$compiler_package" >&2 || fail "$compiler_package is missing: run this as root, or install it first"
  rm -rf "$build/$target"
  mkdir -p "$build/$target/objects"
  # What a static program needs, and no more: on MIPS that is code without
  # the position-independent calling sequence (-mno-abicalls), faster and
  # smaller, which the start files for dynamic and PIE programs cannot be.
  # Where the library's code is position-independent (Debian's gcc makes
  # PIE code by default, and musl then archives its -fPIC objects), also
  # rcrt1.o, the start file of a static PIE program, which applies the
  # program's own relocations before anything else runs.
  installed=()
  start_files=(crt1.o crti.o crtn.o)
  case $target in mips*) ;; *) start_files+=(rcrt1.o) ;; esac
  for file in libc.a "${start_files[@]}"; do installed+=("$prefix/lib/$file"); done
  (
    cd "$build/$target/objects"
    # Paths of the build folder must not reach the library's objects.
    CFLAGS="$flags -ffile-prefix-map=$source_dir=musl-$version" "$source_dir/configure" --target="$musl" \
      --prefix="$prefix" --disable-shared CROSS_COMPILE="$gnu-" CC="$gnu-gcc" >../build.log 2>&1 &&
      make -j "${B64_JOBS:-$(nproc)}" "${installed[@]}" install-headers AOBJS="$(linked_objects)" >>../build.log 2>&1
  ) || {
    tail -30 "$build/$target/build.log" >&2
    fail "building musl for $target failed (log: $build/$target/build.log)"
  }
  # The cross gcc's integer helpers (64-bit division and the like), beside
  # the library. On MIPS, Debian's libgcc.a is marked hard-float though these
  # helpers hold no floating-point code, and the linker refuses to mix that
  # mark with soft-float objects: the copy drops the marks (the release
  # stage checks that no floating-point instruction reaches the program).
  libgcc=$("$gnu-gcc" $flags -print-libgcc-file-name)
  case $target in
    mips*) "$gnu-objcopy" --remove-section=.MIPS.abiflags --remove-section=.gnu.attributes "$libgcc" "$prefix/lib/libgcc.a" ;;
    *) cp "$libgcc" "$prefix/lib/libgcc.a" ;;
  esac
  echo "$recipe" >"$build/$target/recipe"
fi
echo "$prefix"
