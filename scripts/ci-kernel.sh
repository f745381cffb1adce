#!/usr/bin/env bash
# The static release programs on real kernels, which qemu-user, translating
# system calls, cannot stand in for: memory limits, a signal mask kept
# across execve, files past 2 GiB on a 32-bit target, and, on MIPS, the
# kernel's FPU emulator. Debian 12's own kernels boot under qemu-system:
#
#   mipsel      linux-image-4kc-malta on -M malta -cpu 24Kc (no FPU), the
#               static mipsel program;
#   arm-neon    linux-image-armmp on -M virt -cpu cortex-a15, the static arm
#               program with its NEON kernel;
#   arm-no-neon the same with neon=off: its portable kernel.
#
# Each guest boots an initramfs (cpio newc) holding busybox-static for its
# architecture, the program, tests/kernel/launch.c built statically by the
# Debian cross gcc, the loop and ext2 modules from the kernel package, and
# tests/kernel/guest.sh as /init, which runs the checks and powers off. The
# kernels and busybox are downloaded from Debian's archive (apt-get download,
# their architectures added to dpkg) into build-kernel/, and kept there.
#
# Fails on any failed check, on a guest that does not print its last line,
# and on a guest still running after its time. Prints each guest's count.
#
#   B64_RELEASE_BUILD=build-release bash scripts/ci-kernel.sh
#
# B64_RELEASE_BUILD names the folder where scripts/release.sh has built
# (default build-release); the programs are its static-*/b64.stripped.
set -euo pipefail
cd "$(dirname "$0")/.."

release=${B64_RELEASE_BUILD:-build-release}
work=build-kernel
timeout_seconds=240
step() { printf '\n== %s (%ds)\n' "$1" "$SECONDS"; }
fail() {
  echo "ci-kernel: $*" >&2
  exit 1
}

# For each Debian architecture: the meta package of its kernel, the cross gcc
# that builds the helpers (static, with glibc), and the program.
declare -A kernel_package=([mipsel]=linux-image-4kc-malta [armhf]=linux-image-armmp)
declare -A triple=([mipsel]=mipsel-linux-gnu [armhf]=arm-linux-gnueabi)
declare -A program=([mipsel]=$release/static-mipsel/b64.stripped [armhf]=$release/static-arm/b64.stripped)

step "tools and packages"
bash scripts/deps.sh qemu-system-mips qemu-system-arm cpio gzip file gcc-mipsel-linux-gnu gcc-arm-linux-gnueabi
for arch in mipsel armhf; do
  [ -f "${program[$arch]}" ] || fail "no ${program[$arch]} (run scripts/release.sh first)"
done

# The kernel's package, by the versioned name its meta package names, and
# busybox-static, for each architecture, downloaded to $work/ARCH/debs.
for arch in mipsel armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    [ "$(id -u)" -eq 0 ] || fail "add the $arch architecture as root: dpkg --add-architecture $arch"
    dpkg --add-architecture "$arch"
  fi
done
kernels() { apt-cache depends "${kernel_package[mipsel]}:mipsel" "${kernel_package[armhf]}:armhf" 2>/dev/null; }
depends=$(kernels) || true
if [ "$(grep -c 'Depends: linux-image-' <<<"$depends")" -ne 2 ]; then
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  depends=$(kernels)
fi
fetch() {
  local arch=$1
  local debs=$work/$arch/debs kernel
  kernel=$(sed -n "s/^ *Depends: \(linux-image-[^ :]*\)\(:$arch\)*\$/\1/p" <<<"$depends" | grep -- "-${kernel_package[$arch]#linux-image-}\$" | head -n 1)
  [ -n "$kernel" ] || fail "${kernel_package[$arch]}:$arch names no kernel package"
  mkdir -p "$debs"
  if ! ls "$debs/${kernel}_"*.deb >/dev/null 2>&1 || ! ls "$debs"/busybox-static_*.deb >/dev/null 2>&1; then
    rm -f "$debs"/*.deb
    # apt's download user cannot write to a folder it does not own: apt
    # warns, and downloads as root.
    if ! (cd "$debs" && apt-get download -qq "$kernel:$arch" "busybox-static:$arch" 2>download.log); then
      cat "$debs/download.log" >&2
      fail "could not download $kernel:$arch and busybox-static:$arch"
    fi
  fi
  echo "$arch: $(cd "$debs" && ls -- *.deb | tr '\n' ' ')"
}
mkdir -p "$work"
for arch in mipsel armhf; do
  fetch "$arch"
  rm -rf "$work/$arch/unpacked"
  for deb in "$work/$arch/debs"/*.deb; do dpkg-deb -x "$deb" "$work/$arch/unpacked"; done
  ls "$work/$arch/unpacked/boot/"vmlinuz-* >/dev/null || fail "no kernel unpacked for $arch"
done

step "initramfs for each architecture"
# Every byte value at every offset of a 256-byte block: 64 KiB.
# shellcheck disable=SC2059  # the format is the byte's octal escape
for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done >"$work/block"
for offset in $(seq 0 255); do
  tail -c +$((offset + 1)) "$work/block"
  head -c "$offset" "$work/block"
done >"$work/bytes"
# ext4 (which mounts ext2) and what it needs, then loop: in this order.
modules="crypto/crc32c_generic lib/crc16 fs/mbcache fs/jbd2/jbd2 fs/ext4/ext4 drivers/block/loop"
for arch in mipsel armhf; do
  root=$work/$arch/root unpacked=$work/$arch/unpacked
  rm -rf "$root"
  mkdir -p "$root"/{bin,data,dev,lib/modules,mnt,proc,sys,tmp}
  cp "$unpacked/bin/busybox" "$root/bin/busybox"
  cp "${program[$arch]}" "$root/bin/b64"
  "${triple[$arch]}-gcc" -static -O2 -Wall -Wextra -Werror -o "$root/bin/launch" tests/kernel/launch.c
  if [ "$arch" = mipsel ]; then
    "${triple[$arch]}-gcc" -static -O2 -o "$root/bin/float-work" tests/kernel/float_work.c
  fi
  cp "$work/bytes" "$root/data/bytes"
  cp tests/kernel/guest.sh "$root/init"
  chmod 755 "$root/init" "$root/bin/"*
  kernel_modules=$(echo "$unpacked"/lib/modules/*/kernel)
  for module in $modules; do
    cp "$kernel_modules/$module.ko" "$root/lib/modules/"
    basename "$module" >>"$root/lib/modules/order"
  done
  (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1 >../initramfs.gz)
  echo "$arch: $(stat -c %s "$work/$arch/initramfs.gz") bytes, $(file -b "$root/bin/b64" | cut -d, -f1-2)"
done

step "the guests, side by side"
boot() {
  local name=$1 arch=$2
  shift 2
  local kernel
  kernel=$(echo "$work/$arch/unpacked/boot/"vmlinuz-*)
  timeout --kill-after=10 "$timeout_seconds" "$@" -m 256 -nic none -nographic -no-reboot -kernel "$kernel" \
    -initrd "$work/$arch/initramfs.gz" </dev/null >"$work/$name.log" 2>&1
}
quiet="quiet panic=-1"
started=$SECONDS
boot mipsel mipsel qemu-system-mipsel -M malta -cpu 24Kc -vga none \
  -append "console=ttyS0 $quiet b64_guest=mipsel b64_read_large=1 b64_memory_limits=1" &
mipsel_pid=$!
boot arm-neon armhf qemu-system-arm -M virt -cpu cortex-a15 \
  -append "console=ttyAMA0 $quiet b64_guest=arm-neon b64_neon=yes b64_memory_limits=1" &
neon_pid=$!
boot arm-no-neon armhf qemu-system-arm -M virt -cpu cortex-a15,neon=off \
  -append "console=ttyAMA0 $quiet b64_guest=arm-no-neon b64_neon=no" &
no_neon_pid=$!

bad=0
total_passed=0
total_failed=0
for guest in mipsel:$mipsel_pid arm-neon:$neon_pid arm-no-neon:$no_neon_pid; do
  name=${guest%%:*}
  status=0
  wait "${guest#*:}" || status=$?
  log=$work/$name.log
  tr -d '\r' <"$log" >"$log.text"
  grep '^FAIL ' "$log.text" || true
  counts=$(sed -n "s/^$name: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p" "$log.text")
  read -r passed failed <<<"${counts:-0 1}"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "$name: still running after ${timeout_seconds} s (log: $log)"
    bad=1
  elif ! grep -qx 'kernel stage: the guest ran to its end' "$log.text"; then
    echo "$name: the guest did not run to its end (qemu status $status; log: $log)"
    tail -n 20 "$log.text"
    bad=1
  elif [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then
    bad=1
  fi
  echo "$name: $passed passed, $failed failed"
done
echo "guests done in $((SECONDS - started)) s"
echo "kernel: $total_passed passed, $total_failed failed"
[ "$bad" -eq 0 ] || fail "a guest failed"
step "done"
