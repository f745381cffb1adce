#!/usr/bin/env bash
# Two kernels against each other in the kernel benchmark, case by case, in
# pairs whose order swaps every time:
#
#   bash bench/kernel-ab.sh BENCH_BINARY [CASE...]
#
# BENCH_BINARY is b64_kernel_bench. A CASE is a benchmark name without its
# kernel, such as stream/encode/wrap76/1MiB; the default cases are the
# default line layouts' (76-column encoding into lines, decoding LF and CR LF
# text, the garbage pass) and the plain kernels'. Each pair runs the case for
# KAB_OLD (default avx2) and KAB_NEW (default avx512), one short run each
# (KAB_MIN_TIME seconds, default 0.3), old first in even pairs and new first
# in odd ones, as the speed of a shared machine drifts within a minute and a
# fixed order moves the ratio of a kernel to itself. Printed: the median of
# the KAB_PAIRS (default 9) pair ratios NEW/OLD of bytes per second, their
# lowest and highest, and each kernel's median GB/s (10^9 bytes per second).
# With KAB_NEW_BENCH set to a second build of b64_kernel_bench, the new
# kernel's runs come from that build: one kernel before and after a change
# (KAB_OLD=avx512 KAB_NEW=avx512 KAB_NEW_BENCH=...). The drop/ cases have a
# "kernel" memcpy, a copy of the same text: KAB_NEW=memcpy gives the most
# any kernel of that pass could reach over KAB_OLD. Figures only: nothing
# here passes or fails.
# On a shared machine, run it pinned to one processor (taskset -c N bash
# bench/kernel-ab.sh ...): the scheduler then moves neither run, and the
# pair ratios spread five to ten times less than unpinned on a shared
# 15-core VM.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: bash bench/kernel-ab.sh BENCH_BINARY [CASE...]" >&2
  exit 2
fi
bench=$1
shift
[ -x "$bench" ] || {
  echo "kernel-ab.sh: $bench is not an executable file" >&2
  exit 2
}
new_bench=${KAB_NEW_BENCH:-$bench}
[ -x "$new_bench" ] || {
  echo "kernel-ab.sh: $new_bench is not an executable file" >&2
  exit 2
}
old=${KAB_OLD:-avx2}
new=${KAB_NEW:-avx512}
pairs=${KAB_PAIRS:-9}
min_time=${KAB_MIN_TIME:-0.3}
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  cases=(stream/encode/wrap76/1MiB stream/decode/lf76/1MiB stream/decode/crlf76/1MiB drop/decode_text/lf76
    drop/decode_text/crlf76 drop/garbage/lf76 kernel/encode/32KiB kernel/decode/32KiB)
fi

# rate BENCH CASE KERNEL: bytes per second of one short run.
rate() {
  local name="$2/$3" figure
  figure=$("$1" --benchmark_filter="^${name//+/\\+}\$" --benchmark_min_time="$min_time" \
    --benchmark_format=json 2>/dev/null | sed -n 's/.*"bytes_per_second": *\([0-9.e+]*\).*/\1/p' | head -n 1)
  [ -n "$figure" ] || {
    echo "kernel-ab.sh: no figure for $name" >&2
    exit 1
  }
  echo "$figure"
}

# median, shared with the other pair benchmarks.
# shellcheck source=bench/lib/pairs.sh
. "$(dirname "$0")/lib/pairs.sh"

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
echo "CPU: ${cpu:-$(uname -m)} ($(nproc --all) cores, $(nproc) for this run); load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$new_bench" = "$bench" ] || echo "$old from $bench, $new from $new_bench"
echo "$new / $old, $pairs pairs of ${min_time} s runs, the order swapped in every pair"
echo
echo "| case | $new / $old (median of pair ratios) | lowest | highest | $old GB/s | $new GB/s |"
echo "|---|--:|--:|--:|--:|--:|"
work=$(mktemp -d "${TMPDIR:-/tmp}/b64-kernel-ab.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
for case in "${cases[@]}"; do
  : >"$work/ratios" && : >"$work/old" && : >"$work/new"
  for ((pair = 0; pair < pairs; pair++)); do
    if ((pair % 2 == 0)); then
      a=$(rate "$bench" "$case" "$old")
      b=$(rate "$new_bench" "$case" "$new")
    else
      b=$(rate "$new_bench" "$case" "$new")
      a=$(rate "$bench" "$case" "$old")
    fi
    echo "$a" >>"$work/old"
    echo "$b" >>"$work/new"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f\n", b / a }' >>"$work/ratios"
  done
  printf '| `%s` | %.2f | %.2f | %.2f | %.1f | %.1f |\n' "$case" "$(median <"$work/ratios")" \
    "$(sort -g "$work/ratios" | head -n 1)" "$(sort -g "$work/ratios" | tail -n 1)" \
    "$(median <"$work/old" | awk '{ print $1 / 1e9 }')" "$(median <"$work/new" | awk '{ print $1 / 1e9 }')"
done
