#!/usr/bin/env bash
# Wall time of two builds of b64 against each other, mode by mode:
#
#   bash bench/ab.sh OLD_B64 NEW_B64
#
# Each mode (encode in 76 columns, encode -w 0, decode of 76-column text,
# decode of unbroken text, decode -i of 76-column text) reads AB_MIB MiB
# (default 256) of random data or its text from the page cache and writes to
# /dev/null. The two commands run in pairs whose order swaps every time
# (old new, then new old, ...), as a fixed order moves the ratio of a
# command to itself on a shared machine; printed are the median of the
# pairs' NEW/OLD time ratios and each build's median time, over AB_PAIRS
# pairs (default 11), after one warm-up run of each. Where perf can count
# them, also each build's median user-space cycles and instructions over
# AB_PERF_RUNS runs (default 7) and their NEW/OLD ratios; where it cannot,
# the output says so. Figures only: nothing here passes or fails.
# On a shared machine, run it pinned to one processor (taskset -c N bash
# bench/ab.sh ...): the scheduler then moves neither run, and the pair
# ratios spread five to ten times less than unpinned on a shared 15-core VM.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: bash bench/ab.sh OLD_B64 NEW_B64" >&2
  exit 2
fi
for bin in "$1" "$2"; do
  [ -x "$bin" ] || {
    echo "ab.sh: $bin is not an executable file" >&2
    exit 2
  }
done
old=$(realpath "$1")
new=$(realpath "$2")
size_mib=${AB_MIB:-256}
pairs=${AB_PAIRS:-11}
perf_runs=${AB_PERF_RUNS:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/b64-ab.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT TERM HUP
say() { printf '%s\n' "$*" >&2; }

say "making $size_mib MiB of random bytes and their text in $work"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/data.bin"
"$old" "$work/data.bin" >"$work/text76.txt"
"$old" -w 0 "$work/data.bin" >"$work/text0.txt"
for bin in "$old" "$new"; do
  "$bin" -d "$work/text76.txt" | cmp -s - "$work/data.bin" || {
    say "ab.sh: $bin does not decode the text back to the data"
    exit 1
  }
done

counts=false
if command -v perf >/dev/null &&
  [ "$(perf stat -x, -e cycles:u,instructions:u true 2>&1 >/dev/null | grep -c '^[0-9]')" = 2 ]; then
  counts=true
fi

# seconds, median and run_pairs.
# shellcheck source=bench/lib/pairs.sh
. "$(dirname "$0")/lib/pairs.sh"

# user_counts BINARY ARGS...: median user-space cycles and instructions.
user_counts() {
  local run
  : >"$work/counts"
  for ((run = 0; run < perf_runs; run++)); do
    perf stat -x, -e cycles:u,instructions:u -o "$work/perf.csv" -- "$@" >/dev/null
    awk -F, '$3 ~ /^cycles/ { c = $1 } $3 ~ /^instructions/ { i = $1 } END { print c, i }' "$work/perf.csv" \
      >>"$work/counts"
  done
  printf '%s %s\n' "$(cut -d' ' -f1 "$work/counts" | median)" "$(cut -d' ' -f2 "$work/counts" | median)"
}

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
echo "CPU: ${cpu:-$(uname -m)} ($(nproc --all) cores, $(nproc) for this run); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "old: $old"
echo "new: $new"
echo "$size_mib MiB from the page cache to /dev/null; $pairs pairs, the order swapped in every pair"
if $counts; then
  echo "user-space cycles and instructions: median of $perf_runs runs of perf stat each"
else
  echo "user-space cycles and instructions: perf cannot count them on this machine"
fi
echo
header="| mode | new / old time (median of pair ratios) | old median | new median |"
rule="|---|--:|--:|--:|"
if $counts; then
  header+=" old cycles:u | new cycles:u | new / old | old instructions:u | new instructions:u | new / old |"
  rule+="--:|--:|--:|--:|--:|--:|"
fi
echo "$header"
echo "$rule"

for mode in "encode, 76 columns|data.bin|" "encode -w 0|data.bin|-w 0" "decode, 76-column text|text76.txt|-d" \
  "decode, unbroken text|text0.txt|-d" "decode -i, 76-column text|text76.txt|-d -i"; do
  IFS='|' read -r label input args <<<"$mode"
  read -r -a options <<<"$args"
  a=("$old" "${options[@]}" "$work/$input")
  b=("$new" "${options[@]}" "$work/$input")
  say "timing: $label"
  cat "$work/$input" >/dev/null  # into the page cache
  run_pairs "$pairs" "$work"
  row=$(printf '| %s | %.3f | %.3f s | %.3f s |' "$label" "$(median <"$work/ratios")" "$(median <"$work/a")" \
    "$(median <"$work/b")")
  if $counts; then
    read -r old_cycles old_instructions < <(user_counts "${a[@]}")
    read -r new_cycles new_instructions < <(user_counts "${b[@]}")
    row+=$(awk -v oc="$old_cycles" -v nc="$new_cycles" -v oi="$old_instructions" -v ni="$new_instructions" \
      'BEGIN { printf " %.1f M | %.1f M | %.3f | %.1f M | %.1f M | %.3f |", oc / 1e6, nc / 1e6, nc / oc, oi / 1e6, ni / 1e6, ni / oi }')
  fi
  echo "$row"
done
