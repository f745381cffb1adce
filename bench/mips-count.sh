#!/usr/bin/env bash
# Guest instructions per 3-byte group under qemu-user, exact and independent
# of the machine's load:
#
#   bash bench/mips-count.sh [BINARY]          (default build-mips/b64)
#
# qemu runs the program one instruction per translation block and logs one
# line starting with "Trace" per executed instruction; the count of a run on
# empty input (the start-up) is subtracted from the count of each conversion,
# and the rest divided by the number of 3-byte groups. The inputs are 64 KiB
# of deterministic random bytes and their 76-column text (made by BINARY).
#
# Another qemu target: set B64_QEMU (default qemu-mipsel) and B64_QEMU_ROOT
# (the -L root, default /usr/mipsel-linux-gnu), e.g.
#   B64_QEMU=qemu-aarch64 B64_QEMU_ROOT=/usr/aarch64-linux-gnu bash bench/mips-count.sh build-arm/b64
# B64_QEMU_CPU picks qemu's CPU model (default: qemu's own), e.g. 24Kc for a
# router's core without an FPU; a static program takes an empty folder as
# its root.
#
# Output: one line per figure, "name value", for scripts to read:
#   startup, encode, decode, decode-i
set -euo pipefail

binary=${1:-build-mips/b64}
qemu=${B64_QEMU:-qemu-mipsel}
qemu_root=${B64_QEMU_ROOT:-/usr/mipsel-linux-gnu}
cpu=()
[ -z "${B64_QEMU_CPU:-}" ] || cpu=(-cpu "$B64_QEMU_CPU")
bytes=65536
groups=$(((bytes + 2) / 3))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions executed by BINARY ARGS... with standard input from $input.
count() {
  local log=$work/log
  rm -f "$log"
  mkfifo "$log"
  grep -c '^Trace' <"$log" >"$work/n" &
  local counter=$!
  env -i "$qemu" "${cpu[@]}" -L "$qemu_root" -singlestep -d nochain,exec -D "$log" "$binary" "$@" <"$input" >/dev/null || true
  wait "$counter" || true
  cat "$work/n"
}

per_group() {  # NAME INPUT ARGS...
  local name=$1 full empty
  input=$2
  shift 2
  full=$(count "$@")
  input=/dev/null
  empty=$(count "$@")
  awk -v n="$name" -v f="$full" -v e="$empty" -v g="$groups" 'BEGIN { printf "%s %.2f\n", n, (f - e) / g }'
}

# perl's generator is the same on every machine and perl-base is always there.
perl -e 'srand(2026); print map { chr(int(rand(256))) } 1 .. $ARGV[0]' "$bytes" >"$work/bytes"
"$qemu" "${cpu[@]}" -L "$qemu_root" "$binary" <"$work/bytes" >"$work/text"

input=/dev/null
echo "startup $(count)"
per_group encode "$work/bytes"
per_group decode "$work/text" -d
per_group decode-i "$work/text" -d -i
