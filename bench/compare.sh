#!/usr/bin/env bash
# Whole-program timings of b64 beside cat and dd, on one random file in the
# page cache, output to /dev/null, through pipes and into a file on tmpfs.
#
#   bash bench/compare.sh [B64_BINARY]        # default: build/b64
#
# Prints a Markdown table (median time, MB/s of input, time against its
# floor: the same copy done by cat, that is cat reading the same file to
# /dev/null, `cat | cat | cat` for `cat | b64 | cat`, and cat writing the
# same output bytes into a tmpfs file for b64 doing so; for b64 to /dev/null
# also against `dd bs=32k` of the same file, the same 32 KiB copy with no
# conversion, which is the design's floor; peak memory; and the median
# user-space cycles and instructions from `perf stat -e cycles:u,instructions:u`
# where perf can count them on this machine, said so where not), writes
# it to bench/results.md and draws the throughput, with each ratio, as a bar
# chart in bench/results.svg. A second table
# gives the start-up cost: runs on a 6-byte input. Settings, from the
# environment: BENCH_MIB (input size, default 256), BENCH_RUNS (the fewest
# timed runs of each large command, default 10; hyperfine adds runs until
# 3 s have passed), BENCH_STARTUP_RUNS (runs on the small input, default 1000),
# BENCH_PERF_RUNS (runs counted by perf for each large command, default 5).
#
# Installs hyperfine, gnuplot-nox, time and g++ when run as root. Every
# file it makes besides the two results lives in a temporary folder that is
# removed on exit, so it can be run again at any time. It prints figures
# only; nothing here passes or fails on a clock.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${BENCH_MIB:-256}
runs=${BENCH_RUNS:-10}
startup_runs=${BENCH_STARTUP_RUNS:-1000}
perf_runs=${BENCH_PERF_RUNS:-5}

if [ $# -gt 1 ]; then
  echo "usage: bash bench/compare.sh [B64_BINARY]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  bin=$1
  if [ ! -x "$bin" ]; then
    echo "compare.sh: $bin is not an executable file" >&2
    exit 2
  fi
else
  bin=$repo/build/b64
  [ -x "$bin" ] || bash "$repo/scripts/build.sh"
fi
bin=$(realpath "$bin")

bash "$repo/scripts/deps.sh" hyperfine gnuplot-nox time g++

work=$(mktemp -d "${TMPDIR:-/tmp}/b64-compare.XXXXXX")
# A folder on tmpfs for the runs that write a file; none when there is no
# tmpfs at /dev/shm, and those runs are left out.
shm=""
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then shm=$(mktemp -d /dev/shm/b64-compare.XXXXXX); fi
trap 'rm -rf -- "$work" ${shm:+"$shm"}' EXIT
trap 'exit 130' INT TERM HUP

say() { printf '%s\n' "$*" >&2; }

# The command lines below are split at spaces, so no path in them may hold one.
for path in "$work" "$shm" "$bin"; do
  case $path in
    *[[:space:]]*)
      say "compare.sh: a path with a space in it is not supported: $path"
      exit 2
      ;;
  esac
done

# ------------------------------------------------------------------ inputs

say "making $size_mib MiB of random bytes and their base64 text in $work"
data=$work/data.bin
text76=$work/text76.txt  # lines of 76 characters, each ended by LF
text0=$work/text0.txt    # the same text on one line, with no LF at all
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$data"
# The reference text comes from the test suite's bit-by-bit encoder, not from
# b64, so that the check of b64's own output below means something.
g++ -O2 -std=c++20 -I "$repo" -o "$work/reference_text" "$repo/bench/reference_text.cpp"
"$work/reference_text" "$data" >"$text0"
# b64 ends every full line with LF, and a short last line with none.
fold -w 76 "$text0" >"$work/expect-b64"
if [ $(($(stat -c %s "$text0") % 76)) -eq 0 ]; then echo >>"$work/expect-b64"; fi
cp -- "$work/expect-b64" "$text76"
[ "$(tail -c 1 "$text76" | od -An -c | tr -d ' ')" = '\n' ] || echo >>"$text76"
cat "$data" "$text76" "$text0" >/dev/null                  # into the page cache

printf 'hello\n' >"$work/small.bin"
printf 'aGVsbG8K\n' >"$work/small.txt"

# ------------------------------------------------------------------ facts

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
[ -n "$cpu" ] || cpu=$(uname -m)
simd=$(grep -m 1 -ow -E 'ssse3|sse4_2|avx2|avx512bw|asimd' /proc/cpuinfo | sort -u | tr '\n' ' ' | sed 's/ $//') || true
cores=$(nproc)
commit=$(git -C "$repo" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  commit="$commit (with uncommitted changes)"
fi
load=$(cut -d' ' -f1-3 /proc/loadavg)  # other work on the machine shows in the spread of the timings
versions="hyperfine $(hyperfine --version | awk '{print $2}')"
# Whether perf counts user-space cycles and instructions here (a VM may not
# pass the counters through: perf then says "not supported").
perf_note="user-space cycles and instructions: perf cannot count them on this machine"
if ! command -v perf >/dev/null; then
  perf_note="$perf_note (no perf installed)"
  counts=false
elif [ "$(perf stat -x, -e cycles:u,instructions:u true 2>&1 >/dev/null | grep -c '^[0-9]')" = 2 ]; then
  perf_note="user-space cycles and instructions: median of $perf_runs runs of \`perf stat -e cycles:u,instructions:u\`"
  counts=true
else
  perf_note="$perf_note (perf stat says: $(perf stat -x, -e cycles:u true 2>&1 >/dev/null | cut -d, -f1 | head -n 1))"
  counts=false
fi

say "CPU: $cpu ($cores cores; ${simd:-no SIMD flags listed})"
say "commit: $commit"
say "$perf_note"

# ------------------------------------------------------------------ helpers

# quote WORD...: the words as one command line that hyperfine --shell=none
# splits back into the same words.
quote() {
  local out="" word
  for word in "$@"; do out+="${out:+ }$(printf '%q' "$word")"; done
  printf '%s' "$out"
}

# timed --runs|--min-runs N WARMUP NAME CMD...: hyperfine's figures in
# $work/timing.csv; its advice goes to a log that is shown only when it fails.
# A command given as the two words "sh -c LINE" runs LINE (pipes, redirections)
# in bash, and hyperfine takes the shell's own start-up off the time.
timed() {
  local runs_flag=$1 runs=$2 warmup=$3 name=$4
  shift 4
  local shell=(--shell=none) line
  if [ "$1" = sh ] && [ "$2" = -c ]; then
    shell=(--shell=bash)
    line=$3
  else
    line=$(quote "$@")
  fi
  if ! hyperfine "${shell[@]}" --style none --warmup "$warmup" "$runs_flag" "$runs" \
    --export-csv "$work/timing.csv" -n "$name" "$line" >"$work/hyperfine.log" 2>&1; then
    cat "$work/hyperfine.log" >&2
    return 1
  fi
}

# median MIN_RUNS WARMUP NAME CMD...: the median wall time in seconds.
median() {
  local runs=$1 warmup=$2 name=$3
  shift 3
  timed --min-runs "$runs" "$warmup" "$name" "$@" || return 1
  # command,mean,stddev,median,user,system,min,max; the name may hold commas.
  awk -F, 'NR == 2 { print $(NF - 4) }' "$work/timing.csv"
}

# peak_and_check EXPECTED OUTPUT CMD...: one more run with its standard
# output to a file, or, when OUTPUT names a file, to wherever the command
# line sends it; prints the peak resident memory in KiB (of the largest
# process of a pipeline), then "same" or "DIFFERS" as the output matches
# EXPECTED or not.
peak_and_check() {
  local expected=$1 output=$2
  shift 2
  [ -n "$output" ] || output=$work/out
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out" 2>"$work/err" || true
  local kib
  kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
  if cmp -s "$output" "$expected"; then echo "$kib same"; else echo "$kib DIFFERS"; fi
  rm -f -- "$work/out" "$output"
}

# user_counts CMD...: the median user-space cycles and instructions, in
# millions, of $perf_runs runs (those of every process of a pipeline).
user_counts() {
  local run
  : >"$work/counts"
  for ((run = 0; run < perf_runs; run++)); do
    perf stat -x, -e cycles:u,instructions:u -o "$work/perf.csv" -- "$@" >/dev/null 2>&1 || true
    awk -F, '$3 ~ /^cycles/ { c = $1 } $3 ~ /^instructions/ { i = $1 } END { print c, i }' "$work/perf.csv" \
      >>"$work/counts"
  done
  printf '%s %s\n' "$(median_column 1)" "$(median_column 2)"
}

# median_column K: the median of column K of $work/counts, in millions.
median_column() {
  sort -n -k"$1,$1" "$work/counts" | awk -v k="$1" '{ v[NR] = $k } END { printf "%.1f", v[int((NR + 1) / 2)] / 1e6 }'
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# ------------------------------------------------------------ large input

# name # input file # expected output # floor (the row the time is set
# against) # output file (empty: standard output) # command...; a command
# starting with "sh:" is a shell line.
rows=(
  "cat (the data)#$data#$data###cat $data"
  "cat (76-column text)#$text76#$text76###cat $text76"
  "cat (unbroken text)#$text0#$text0###cat $text0"
  "dd bs=32k (the data)#$data#$data#cat (the data)##dd if=$data bs=32k status=none"
  "dd bs=32k (76-column text)#$text76#$text76#cat (76-column text)##dd if=$text76 bs=32k status=none"
  "dd bs=32k (unbroken text)#$text0#$text0#cat (unbroken text)##dd if=$text0 bs=32k status=none"
  "b64 (encode; 76 columns)#$data#$work/expect-b64#cat (the data)##$bin $data"
  "b64 -w 0 (encode; one line)#$data#$text0#cat (the data)##$bin -w 0 $data"
  "b64 -d (76-column text)#$text76#$data#cat (76-column text)##$bin -d $text76"
  "b64 -d (unbroken text)#$text0#$data#cat (unbroken text)##$bin -d $text0"
  "b64 -d -i (76-column text)#$text76#$data#cat (76-column text)##$bin -d -i $text76"
  "cat | cat | cat (the data)#$data#$data###sh:cat $data | cat | cat"
  "cat | b64 | cat (encode)#$data#$work/expect-b64#cat | cat | cat (the data)##sh:cat $data | $bin | cat"
)
if [ -n "$shm" ]; then
  rows+=(
    "cat > tmpfs file (b64's encoded text)#$work/expect-b64#$work/expect-b64##$shm/out#sh:cat $work/expect-b64 >$shm/out"
    "b64 > tmpfs file (encode)#$data#$work/expect-b64#cat > tmpfs file (b64's encoded text)#$shm/out#sh:$bin $data >$shm/out"
    "cat > tmpfs file (the data)#$data#$data##$shm/out#sh:cat $data >$shm/out"
    "b64 -d > tmpfs file (76-column text)#$text76#$data#cat > tmpfs file (the data)#$shm/out#sh:$bin -d $text76 >$shm/out"
  )
fi

declare -A medians     # row name -> its median
declare -A dd_medians  # input file -> the median of dd bs=32k copying it
table=$work/table.md
bars=$work/bars.dat
: >"$bars"
{
  if $counts; then
    echo "| command | input | median time | MB/s of input | time / its floor's | floor | time / \`dd bs=32k\`'s | user cycles | user instructions | peak memory | output |"
    echo "|---|---|--:|--:|--:|---|--:|--:|--:|--:|---|"
  else
    echo "| command | input | median time | MB/s of input | time / its floor's | floor | time / \`dd bs=32k\`'s | peak memory | output |"
    echo "|---|---|--:|--:|--:|---|--:|--:|---|"
  fi
} >"$table"

index=0
for row in "${rows[@]}"; do
  IFS='#' read -r name input expected floor output cmdline <<<"$row"
  case $cmdline in
    sh:*) cmd=(sh -c "${cmdline#sh:}") ;;
    *) read -r -a cmd <<<"$cmdline" ;;  # no path in it holds a space: checked above
  esac
  say "timing: $name"
  t=$(median "$runs" 2 "$name" "${cmd[@]}")
  medians[$name]=$t
  case $name in "dd bs=32k"*) dd_medians[$input]=$t ;; esac
  bytes=$(stat -c %s "$input")
  case ${cmd[0]} in
    sh) read -r kib check < <(peak_and_check "$expected" "$output" bash -c "${cmd[2]}") ;;
    *) read -r kib check < <(peak_and_check "$expected" "$output" "${cmd[@]}") ;;
  esac
  case $input in
    "$data") what="data, $size_mib MiB" ;;
    "$text76") what="76-column text" ;;
    "$text0") what="unbroken text" ;;
    *) what="encoded text, 76 columns" ;;
  esac
  floor_t=${floor:+${medians[$floor]:-}}
  # b64 to /dev/null is also set against dd copying the same file there.
  dd_t=""
  if [[ $name == b64* && -z $output ]]; then dd_t=${dd_medians[$input]:-}; fi
  counted=""
  if $counts; then
    say "counting: $name"
    case ${cmd[0]} in
      sh) counted=$(user_counts bash -c "${cmd[2]}") ;;
      *) counted=$(user_counts "${cmd[@]}") ;;
    esac
  fi
  awk -v name="$name" -v what="$what" -v t="$t" -v b="$bytes" -v f="$floor_t" -v floor="$floor" -v dd="$dd_t" \
    -v counts="$counted" -v mem="$(mib "$kib")" -v check="$check" 'BEGIN {
      ratio = f == "" ? "" : sprintf("%.2f", t / f)
      dd_ratio = dd == "" ? "" : sprintf("%.2f", t / dd)
      perf = ""
      if (split(counts, c, " ") == 2) perf = sprintf(" %.1f M | %.1f M |", c[1], c[2])
      gsub(/\|/, "\\|", name)  # a pipe in a cell would end it
      gsub(/\|/, "\\|", floor)
      printf "| `%s` | %s | %.3f s | %.0f | %s | %s | %s |%s %s | %s |\n", name, what, t, b / t / 1e6, ratio, \
        floor == "" ? "" : "`" floor "`", dd_ratio, perf, mem, check
    }' >>"$table"
  case $name in b64* | *"| b64 |"*) color=2 ;; *) color=0 ;; esac
  awk -v i="$index" -v name="$name" -v t="$t" -v b="$bytes" -v c="$color" -v f="$floor_t" \
    'BEGIN { printf "%d \"%s\" %.1f %.3f %d \"%s\"\n", i, name, b / t / 1e6, t, c, f == "" ? ", the floor" : sprintf(", %.2fx its floor", t / f) }' >>"$bars"
  index=$((index + 1))
done

# ------------------------------------------------------------ start-up

startup=$work/startup.md
{
  echo "| command (6-byte input) | runs | median time | mean ± σ | peak memory |"
  echo "|---|--:|--:|--:|--:|"
} >"$startup"
small_rows=(
  "true (starting a process)|$startup_runs|$work/small.bin|true"
  "b64 (encode)|$startup_runs|$work/small.txt|$bin $work/small.bin"
  "b64 -d|$startup_runs|$work/small.bin|$bin -d $work/small.txt"
)
for row in "${small_rows[@]}"; do
  IFS='|' read -r name n _expected cmdline <<<"$row"
  read -r -a cmd <<<"$cmdline"
  say "timing start-up: $name"
  timed --runs "$n" 20 "$name" "${cmd[@]}"
  read -r kib _ < <(peak_and_check /dev/null "" "${cmd[@]}")
  awk -F, -v name="$name" -v n="$n" -v mem="$(mib "$kib")" 'NR == 2 {
      printf "| `%s` | %d | %.0f µs | %.0f ± %.0f µs | %s |\n", name, n, $(NF - 4) * 1e6, $(NF - 6) * 1e6, $(NF - 5) * 1e6, mem
    }' "$work/timing.csv" >>"$startup"
done

# ------------------------------------------------------------ the report

report=$work/results.md
{
  echo "# Benchmark results"
  echo
  echo "- CPU: $cpu, $cores cores${simd:+ (${simd})}"
  echo "- commit: $commit"
  echo "- load average when the runs began: $load"
  echo "- $size_mib MiB of random bytes and their base64 text, read from the page cache; output to /dev/null unless the"
  echo "  row says a pipe or a tmpfs file; each figure is set against its floor, the same copy done by \`cat\`"
  echo "- median of at least $runs runs (and of 3 s) after 2 warm-up runs; peak memory from \`/usr/bin/time -v\` on one more run,"
  echo "  whose output is also compared with the expected bytes (the *output* column)"
  echo "- b64 to /dev/null is also set against \`dd bs=32k\` of the same file (the same 32 KiB copy with no conversion)"
  echo "- $perf_note"
  echo "- MB/s are 10^6 bytes of each command's input per second; $versions"
  echo "- made by \`bash bench/compare.sh\` on $(date -u +%Y-%m-%d)"
  echo
  cat "$table"
  echo
  printf '%s\n' "Start-up: each run converts a 6-byte input (\`hello\\n\`, or its 8 characters of text plus LF to"
  echo "decode), started with no shell in between (\`hyperfine -N\`)."
  echo
  cat "$startup"
} >"$report"

count=$(wc -l <"$bars")
# The name and the ratio are quoted and hold blanks: the figures are in the middle.
xmax=$(awk -F'"' '{ split($3, f, " "); if (f[1] > m) m = f[1] } END { print m * 1.45 }' "$bars")  # room for the labels
title="Whole program: $size_mib MiB from the page cache to /dev/null\\n$cpu, commit $commit"
gnuplot <<EOF
set encoding utf8
set terminal svg size 960,$((120 + 34 * count)) dynamic font "sans,13" background rgb "white"
set output "$work/results.svg"
set title "$title" noenhanced
set xlabel "MB/s of input (higher is faster)"
unset key
set style fill solid 0.85 noborder
set yrange [$count - 0.4:-0.6]
set ytics scale 0 noenhanced
set grid xtics lc rgb "#dddddd"
set xrange [0:$xmax]
set lmargin 46
barcolor(c) = c == 2 ? 0x2f6fb0 : 0x8c8c8c
plot "$bars" using 3:1:(0):3:(\$1 - 0.38):(\$1 + 0.38):(barcolor(\$5)):ytic(2) with boxxyerror lc rgb variable, \
     "" using 3:1:(sprintf("  %.0f MB/s (%.3f s%s)", \$3, \$4, strcol(6))) with labels left font "sans,11"
EOF

cp -- "$report" "$repo/bench/results.md"
cp -- "$work/results.svg" "$repo/bench/results.svg"

echo "CPU: $cpu ($cores cores${simd:+; $simd})"
echo "commit: $commit"
echo "$perf_note"
echo
cat "$table"
echo
cat "$startup"
echo
echo "written: bench/results.md, bench/results.svg"
