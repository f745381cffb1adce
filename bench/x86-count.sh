#!/usr/bin/env bash
# User-space instructions of the whole program on this machine, per byte of
# each mode's input and per 3-byte group of the data, start-up subtracted:
#
#   bash bench/x86-count.sh [B64_BINARY]        # default: build/b64
#
# Each figure is one run's count less a run on empty input with the same
# options (start-up and exit), divided by the input's bytes (the data for
# encoding, its 76-column text for decoding) and by the 3-byte groups of
# the data. The input is B64_COUNT_KIB KiB (default 1024) of fixed
# pseudo-random bytes and the text BINARY makes of them.
#
# Counts come from `perf stat -e instructions:u` where perf can count them
# here, and otherwise from valgrind (callgrind's instruction count, as
# exact). Both are independent of the machine's load. Valgrind runs at
# most AVX2 code (it offers no AVX-512), so under it the program picks at
# best the AVX2 kernel, whatever this processor has; the output says which
# counter was used.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

kib=${B64_COUNT_KIB:-1024}
if [ $# -gt 1 ]; then
  echo "usage: bash bench/x86-count.sh [B64_BINARY]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  binary=$1
else
  binary=$repo/build/b64
  [ -x "$binary" ] || bash scripts/build.sh
fi
[ -x "$binary" ] || {
  echo "x86-count: $binary is not an executable file" >&2
  exit 2
}
binary=$(realpath "$binary")

work=$(mktemp -d "${TMPDIR:-/tmp}/b64-x86-count.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# perf where the kernel lets it count user-space instructions, else valgrind.
counter=perf
if ! command -v perf >/dev/null || ! perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9]'; then
  counter=valgrind
  bash scripts/deps.sh valgrind
fi

# Instructions of one run: count INPUT ARGS...
count() {
  local input=$1
  shift
  if [ "$counter" = perf ]; then
    perf stat -x, -e instructions:u -o "$work/perf.csv" -- "$binary" "$@" <"$input" >/dev/null
    awk -F, '$3 ~ /^instructions/ { print $1 }' "$work/perf.csv"
  else
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$binary" "$@" <"$input" 2>"$work/valgrind.log" >/dev/null
    sed -n 's/^==[0-9]*== Collected : *//p' "$work/valgrind.log"
  fi
}

# perl's generator is the same on every machine and perl-base is always there.
bytes=$((kib * 1024))
perl -e 'srand(2026); print map { chr(int(rand(256))) } 1 .. $ARGV[0]' "$bytes" >"$work/data.bin"
"$binary" <"$work/data.bin" >"$work/text76.txt"
"$binary" -d <"$work/text76.txt" | cmp -s - "$work/data.bin" || {
  echo "x86-count: the text does not decode to the bytes" >&2
  exit 1
}
: >"$work/empty"
groups=$(((bytes + 2) / 3))

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
if [ "$counter" = perf ]; then
  how="perf stat -e instructions:u"
  kernel_note="the kernel b64 picks on this processor"
else
  how="valgrind --tool=callgrind (perf cannot count instructions:u here)"
  kernel_note="the kernel b64 picks under valgrind's processor (AVX2 at most)"
fi
echo "CPU: ${cpu:-$(uname -m)}"
echo "binary: $binary"
echo "counted by: $how; $kernel_note"
echo "input: $kib KiB of data ($groups groups), $(stat -c %s "$work/text76.txt") bytes of 76-column text"
echo
printf '%-26s %13s %10s %15s %17s\n' "mode" instructions start-up "per input byte" "per 3-byte group"
for run in "encode, 76 columns|data.bin|" "encode, one line (-w 0)|data.bin|-w 0" \
  "decode of 76-column text|text76.txt|-d" "decode -d -i|text76.txt|-d -i"; do
  IFS='|' read -r label input args <<<"$run"
  # shellcheck disable=SC2086  # args is a list of words
  start=$(count "$work/empty" $args)
  # shellcheck disable=SC2086
  total=$(count "$work/$input" $args)
  size=$(stat -c %s "$work/$input")
  awk -v l="$label" -v t="$total" -v s="$start" -v b="$size" -v g="$groups" \
    'BEGIN { printf "%-26s %13d %10d %15.3f %17.2f\n", l, t - s, s, (t - s) / b, (t - s) / g }'
done
