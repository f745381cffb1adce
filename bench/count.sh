#!/usr/bin/env bash
# Instructions of the whole program per 3-byte group, exact and independent
# of the machine's load, for any target:
#
#   bash bench/count.sh PROGRAM [QEMU [CPU [ROOT]]]
#
#   QEMU  qemu-user for the program's instruction set (qemu-mipsel, qemu-mips,
#         qemu-arm, qemu-aarch64), or none (the default) for this machine's
#   CPU   qemu's CPU model (-cpu), e.g. 24Kc, arm926, cortex-a7; - (the
#         default) for qemu's own
#   ROOT  qemu's library root (-L), e.g. /usr/mipsel-linux-gnu for a dynamic
#         program; - (the default) for an empty folder, as a static program
#         needs none
#
# Output: one line per figure, "name value", for scripts to read:
#   startup    instructions of a run on empty input
#   encode     per group of 64 KiB of fixed pseudo-random bytes, 76 columns
#   decode     per group of their 76-column text (made by PROGRAM), -d
#   decode-i   the same with -d -i
# Each figure but the first is one run's count less a run on empty input
# with the same options (start-up and exit), divided by the 3-byte groups.
# B64_COUNT_KIB sets another size of the data in KiB.
#
# Under qemu, -singlestep -d nochain,exec logs one line "Trace ..." per
# executed guest instruction. On this machine the counter is `perf stat -e
# instructions:u` where perf can count them here, else valgrind (callgrind's
# count, as exact); valgrind runs at most AVX2 code, so under it the
# program picks at best the AVX2 kernel, whatever this processor has.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 4 ]; then
  echo "usage: bash bench/count.sh PROGRAM [QEMU|none [CPU|- [ROOT|-]]]" >&2
  exit 2
fi
program=$(realpath "$1")
qemu=${2:-none}
cpu=${3:--}
root=${4:--}
[ -x "$program" ] || {
  echo "count: $program is not an executable file" >&2
  exit 2
}
bytes=$((${B64_COUNT_KIB:-64} * 1024))

work=$(mktemp -d "${TMPDIR:-/tmp}/b64-count.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
if [ "$root" = - ]; then
  root=$work/empty-root
  mkdir "$root"
fi

# How the program runs: run ARGS... (under qemu with its CPU and root).
runner=()
if [ "$qemu" != none ]; then
  runner=("$qemu" -L "$root")
  [ "$cpu" = - ] || runner+=(-cpu "$cpu")
fi
run() { "${runner[@]}" "$program" "$@"; }

counter=qemu
if [ "$qemu" = none ]; then
  counter=perf
  if ! command -v perf >/dev/null || ! perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9]'; then
    counter=valgrind
    bash "$(dirname "$0")/../scripts/deps.sh" valgrind >&2
  fi
fi

# Instructions of one run: count INPUT ARGS...
count() {
  local input=$1
  shift
  case $counter in
    qemu)
      local log=$work/log
      rm -f "$log"
      mkfifo "$log"
      grep -c '^Trace' <"$log" >"$work/n" &
      local reader=$!
      env -i "${runner[@]}" -singlestep -d nochain,exec -D "$log" "$program" "$@" <"$input" >/dev/null || true
      wait "$reader" || true
      cat "$work/n"
      ;;
    perf)
      perf stat -x, -e instructions:u -o "$work/perf.csv" -- "$program" "$@" <"$input" >/dev/null
      awk -F, '$3 ~ /^instructions/ { print $1 }' "$work/perf.csv"
      ;;
    valgrind)
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$@" <"$input" 2>"$work/valgrind.log" >/dev/null
      sed -n 's/^==[0-9]*== Collected : *//p' "$work/valgrind.log"
      ;;
  esac
}

# perl's generator is the same on every machine and perl-base is always there.
perl -e 'srand(2026); print map { chr(int(rand(256))) } 1 .. $ARGV[0]' "$bytes" >"$work/bytes"
run <"$work/bytes" >"$work/text"
run -d <"$work/text" | cmp -s - "$work/bytes" || {
  echo "count: $program does not decode its text to the bytes" >&2
  exit 1
}

echo "startup $(count /dev/null)"
for mode in "encode|bytes|" "decode|text|-d" "decode-i|text|-d -i"; do
  IFS='|' read -r name input args <<<"$mode"
  # shellcheck disable=SC2086  # args is a list of words
  full=$(count "$work/$input" $args)
  # shellcheck disable=SC2086
  empty=$(count /dev/null $args)
  awk -v n="$name" -v f="$full" -v e="$empty" -v b="$bytes" 'BEGIN { printf "%s %.2f\n", n, (f - e) / (b / 3) }'
done
