#!/usr/bin/env bash
# What llvm-mca predicts for the hot loops of the default line layout, the
# AVX-512 kernel's against the AVX2 kernel's, on Zen 4 and Sapphire Rapids:
#
#   bash bench/mca.sh
#
# Each kernel's file is compiled to assembly as the build compiles it (g++,
# -O2 and its instruction-set flags); a loop is the innermost one around a
# line that only it has (the step it adds to its input pointer, as its
# bytes per iteration are known). Printed: cycles per iteration in the
# steady state (llvm-mca-19's total cycles over 200 iterations), the input
# bytes an iteration takes and the bytes per cycle, and for each pair of
# loops the AVX-512 / AVX2 ratio of bytes per cycle. A model of the core
# only: caches, the page cache and branches are not in it. The AVX-512
# encoder makes 76-column lines one byte apart by periods of 64 lines, an
# unrolled block with branches for a partial first and last period that
# this model cannot follow; its line-by-line loop, modelled here, makes
# the lines around the periods and every other layout. Installs
# llvm-19 and g++ when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh g++ llvm-19
work=$(mktemp -d "${TMPDIR:-/tmp}/b64-mca.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

g++ -std=c++20 -O2 -mavx2 -I. -S -o "$work/avx2.s" platform/base64/kernels/avx2.cpp
g++ -std=c++20 -O2 -mavx512f -mavx512bw -mavx512vbmi -mavx512vbmi2 -I. -S -o "$work/avx512.s" \
  platform/base64/kernels/avx512.cpp

# loop FILE REGEX: the instructions of the smallest loop (a label and a
# jump back to it) that holds a line matching REGEX.
loop() {
  awk -v pattern="$2" '
    { line[NR] = $0 }
    /^\.L[0-9]+:/ { sub(":", "", $1); label[$1] = NR }
    $0 ~ pattern { marks[NR] = 1 }
    END {
      best = 0
      for (i = 1; i <= NR; i++) {
        if (line[i] !~ /^\tj[a-z]+\t\.L[0-9]+$/) continue
        target = line[i]; sub(/^\tj[a-z]+\t/, "", target)
        if (!(target in label) || label[target] >= i) continue
        for (m in marks) {
          if (m + 0 > label[target] && m + 0 < i && (best == 0 || i - label[target] < best)) {
            best = i - label[target]; from = label[target]; to = i
          }
        }
      }
      if (best == 0) exit 1
      for (i = from + 1; i <= to; i++) if (line[i] ~ /^\t[a-z]/ && line[i] !~ /^\t\./) print line[i]
    }' "$1"
}

# cycles FILE CPU: cycles per iteration of the loop in FILE.
cycles() {
  llvm-mca-19 -mcpu="$2" -iterations=200 "$1" 2>/dev/null |
    awk '/^Total Cycles:/ { printf "%.1f\n", $3 / 200 }'
}

echo "| loop | instructions | bytes an iteration | znver4 cycles | znver4 bytes/cycle | sapphirerapids cycles | sapphirerapids bytes/cycle |"
echo "|---|--:|--:|--:|--:|--:|--:|"
declare -A rate
# name|file|marker|bytes an iteration
for entry in "avx2 encode, two 76-column lines|avx2|addq\t\\\$114,|114" \
  "avx512 encode, a 76-column line, line by line|avx512|addq\t\\\$57,|57" \
  "avx2 decode, two 76-column LF lines|avx2|addq\t\\\$154,|154" \
  "avx512 decode, 16 76-column LF lines|avx512|addq\t\\\$1232,|1232" \
  "avx512 decode, 16 76-column CR LF lines|avx512|addq\t\\\$1248,|1248"; do
  IFS='|' read -r name file marker bytes <<<"$entry"
  loop "$work/$file.s" "$marker" >"$work/loop.s"
  row="| $name | $(grep -c . "$work/loop.s") | $bytes |"
  for cpu in znver4 sapphirerapids; do
    c=$(cycles "$work/loop.s" "$cpu")
    r=$(awk -v b="$bytes" -v c="$c" 'BEGIN { printf "%.2f", b / c }')
    rate["$name/$cpu"]=$r
    row+=" $c | $r |"
  done
  echo "$row"
done
echo
echo "| predicted avx512 / avx2 | znver4 | sapphirerapids |"
echo "|---|--:|--:|"
for pair in "encode, 76 columns line by line|avx512 encode, a 76-column line, line by line|avx2 encode, two 76-column lines" \
  "decode, 76-column LF text|avx512 decode, 16 76-column LF lines|avx2 decode, two 76-column LF lines"; do
  IFS='|' read -r name new old <<<"$pair"
  printf '| %s | %.2f | %.2f |\n' "$name" \
    "$(awk -v a="${rate["$new/znver4"]}" -v b="${rate["$old/znver4"]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${rate["$new/sapphirerapids"]}" -v b="${rate["$old/sapphirerapids"]}" 'BEGIN { print a / b }')"
done
