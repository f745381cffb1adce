#!/usr/bin/env bash
# Guest instructions per 3-byte group of the whole aarch64 program under
# qemu-user, for the neon kernel and for the portable one (a second build
# with -DB64_PORTABLE_ONLY=ON). Each figure is one run's count less a run on
# empty input in the same mode (start-up and exit), divided by the groups
# of the input: 64 KiB of fixed pseudo-random bytes, or its 76-column text.
# The counts depend on the code and qemu's version only, not on the load.
#
#   bash bench/aarch64-count.sh            the table
#   bash bench/aarch64-count.sh --profile  and, per run, where the instructions go
#
# qemu-aarch64 -singlestep -d nochain,exec logs one line "Trace ..." per
# executed guest instruction, its address among the bracketed fields.
# --profile maps each address in the program to its function; instructions
# in the C library (memcpy, memmove, system call wrappers) are counted for the
# program's function that called them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh cmake make g++ g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
profile=false
[ "${1:-}" = --profile ] && profile=true
work=build-aarch64-count
jobs=$(nproc)
qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
mkdir -p "$work"

for kind in neon portable; do
  only=OFF
  [ "$kind" = portable ] && only=ON
  cmake -S . -B "$work/$kind" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DB64_PORTABLE_ONLY=$only >/dev/null
  cmake --build "$work/$kind" -j "$jobs" --target b64 >/dev/null
done

# std::mt19937 is the same sequence everywhere, so the bytes are too.
bytes=65536
g++ -O2 -std=c++20 -x c++ -o "$work/random-bytes" - <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <random>
int main(int, char** argv) {
  std::mt19937 random(20240611);
  for (long n = std::atol(argv[1]); n > 0; --n) std::putchar(static_cast<int>(random() & 0xFF));
}
CPP
"$work/random-bytes" $bytes >"$work/random.bin"
"${qemu[@]}" "$work/neon/b64" <"$work/random.bin" >"$work/random.txt"
"${qemu[@]}" "$work/neon/b64" -d <"$work/random.txt" | cmp -s - "$work/random.bin" || {
  echo "aarch64-count: the text does not decode to the bytes" >&2
  exit 1
}
: >"$work/empty"

# Instructions of one run: count BINARY INPUT ARGS...
count() {
  local binary=$1 input=$2
  shift 2
  "${qemu[@]}" -singlestep -d nochain,exec -D "$work/trace.log" "$binary" "$@" <"$input" >/dev/null
  grep -c '^Trace ' "$work/trace.log"
}

# Instructions of the last run per function, C library calls counted for
# their caller: profile BINARY.
profile_last() {
  local binary=$1 base text_end
  # The program is the first executable mapping qemu makes.
  base=$("${qemu[@]}" -d page -D "$work/page.log" "$binary" </dev/null >/dev/null && grep -m1 ' r-x$' "$work/page.log" |
    cut -d- -f1)
  text_end=$(printf '%016x' $((0x$base + $(aarch64-linux-gnu-readelf -lW "$binary" |
    awk '$1 == "LOAD" && / E / { print $3 " + " $6 }'))))
  sed -n 's/^Trace [^[]*\[[0-9a-f]*\/\([0-9a-f]*\)\/.*/\1/p' "$work/trace.log" >"$work/pcs"
  # Function names of the program's addresses.
  awk -v lo="$base" -v hi="$text_end" '$1 >= lo && $1 < hi' "$work/pcs" | sort -u >"$work/own"
  printf '0x%x\n' $(sed "s/^/0x/" "$work/own" | while read -r pc; do echo $((pc - 0x$base)); done) |
    aarch64-linux-gnu-addr2line -f -C -e "$binary" | sed -n 'p;n' |
    sed 's/(anonymous namespace):://g; s/(.*//; s/^.* //; s/b64:://g; s/base64:://g' >"$work/names"
  paste -d' ' "$work/own" "$work/names" >"$work/functions"
  awk -v lo="$base" -v hi="$text_end" '
    NR == FNR { name[$1] = substr($0, length($1) + 2); next }
    # Stubs to the C library have no name; their caller stays the caller.
    $1 >= lo && $1 < hi { if (name[$1] != "??") caller = name[$1]; n[caller]++; next }
    { n[(caller == "" ? "(loader)" : caller) " > C library"]++ }
    END { for (f in n) printf "%10d  %s\n", n[f], f }' "$work/functions" "$work/pcs" | sort -rn | head -12
}

groups=$(awk -v b=$bytes 'BEGIN { printf "%.2f", b / 3 }')
printf '%-28s %10s %10s\n' "per 3-byte group" neon portable
for run in "encode, 76 columns|random.bin|" "encode, one line (-w 0)|random.bin|-w 0" \
  "decode of 76-column text|random.txt|-d" "decode -d -i|random.txt|-d -i"; do
  IFS='|' read -r label input args <<<"$run"
  figures=()
  for kind in neon portable; do
    # shellcheck disable=SC2086  # args is a list of words
    start=$(count "$work/$kind/b64" "$work/empty" $args)
    # shellcheck disable=SC2086
    total=$(count "$work/$kind/b64" "$work/$input" $args)
    if $profile; then
      printf '\n%s, %s: %d instructions, %d at start-up\n' "$label" "$kind" "$total" "$start" >&2
      profile_last "$work/$kind/b64" >&2
    fi
    figures+=("$(awk -v t="$total" -v s="$start" -v g="$groups" 'BEGIN { printf "%.2f", (t - s) / g }')")
  done
  printf '%-28s %10s %10s\n' "$label" "${figures[@]}"
done
