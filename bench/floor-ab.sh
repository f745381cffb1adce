#!/usr/bin/env bash
# b64's wall time against its floor, `dd bs=32k` copying the same file to
# /dev/null (the same 32 KiB reads with no conversion), mode by mode:
#
#   bash bench/floor-ab.sh B64_BINARY
#
# Each mode (encode in 76 columns, decode of 76-column text, decode -i of
# 76-column text) reads FAB_MIB MiB (default 256) of random data or its text
# from the page cache and writes to /dev/null. b64 and dd run in pairs whose
# order swaps every time, as a fixed order moves the ratio on a shared
# machine; printed are the median of the FAB_PAIRS (default 11) pair ratios
# b64/dd, their lowest and highest, and the median times, after one warm-up
# run of each. Figures only: nothing here passes or fails.
# On a shared machine, run it pinned to one processor (taskset -c N bash
# bench/floor-ab.sh ...): the scheduler then moves neither run, and the pair
# ratios spread five to ten times less than unpinned on a shared 15-core VM.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: bash bench/floor-ab.sh B64_BINARY" >&2
  exit 2
fi
bin=$(realpath "$1")
size_mib=${FAB_MIB:-256}
pairs=${FAB_PAIRS:-11}

work=$(mktemp -d "${TMPDIR:-/tmp}/b64-floor-ab.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT TERM HUP

head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/data.bin"
"$bin" "$work/data.bin" >"$work/text76.txt"
"$bin" -d "$work/text76.txt" | cmp -s - "$work/data.bin" || {
  echo "floor-ab.sh: $bin does not decode its text back to the data" >&2
  exit 1
}

# seconds, median and run_pairs.
# shellcheck source=bench/lib/pairs.sh
. "$(dirname "$0")/lib/pairs.sh"

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
echo "CPU: ${cpu:-$(uname -m)} ($(nproc --all) cores, $(nproc) for this run); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "b64: $bin"
echo "$size_mib MiB from the page cache to /dev/null; $pairs pairs, the order swapped in every pair"
echo
echo '| mode | b64 / `dd bs=32k` (median of pair ratios) | lowest | highest | dd median | b64 median |'
echo "|---|--:|--:|--:|--:|--:|"
for mode in "encode, 76 columns|data.bin|" "decode, 76-column text|text76.txt|-d" \
  "decode -i, 76-column text|text76.txt|-d -i"; do
  IFS='|' read -r label input args <<<"$mode"
  read -r -a options <<<"$args"
  a=(dd "if=$work/$input" bs=32k status=none)
  b=("$bin" "${options[@]}" "$work/$input")
  cat "$work/$input" >/dev/null # into the page cache
  run_pairs "$pairs" "$work"
  printf '| %s | %.3f | %.3f | %.3f | %.3f s | %.3f s |\n' "$label" "$(median <"$work/ratios")" \
    "$(sort -g "$work/ratios" | head -n 1)" "$(sort -g "$work/ratios" | tail -n 1)" "$(median <"$work/a")" \
    "$(median <"$work/b")"
done
