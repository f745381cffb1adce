#!/usr/bin/env bash
# Guest instructions per 3-byte group of a whole 32-bit ARM program under
# qemu-arm, for a chosen processor model: encode (76 columns), decode of
# 76-column text, and decode -i. Each figure is one run's count less a run
# on empty input with the same options (start-up and exit), divided by the
# groups of the input: 64 KiB of fixed pseudo-random bytes, or its text.
# The counts depend on the code and qemu's version only, not on the load.
#
#   bash bench/arm-count.sh PROGRAM ROOT CPU   one program: lines "name value"
#                                              (encode, decode, decode-i)
#   bash bench/arm-count.sh                    the table: armhf and armel
#                                              builds, their portable-only twins
#                                              (-DB64_PORTABLE_ONLY=ON), on
#                                              cortex-a7 and arm926
#
# ROOT is qemu's library root (-L): /usr/arm-linux-gnueabihf for the armhf
# build, an empty folder for a static program. B64_RELEASE_BUILD, when set,
# adds the static ARMv5TE release program (B64_RELEASE_BUILD/static-armv5te/
# b64, or B64_ARM_STATIC_PROGRAM) to the table.
#
# qemu-arm -singlestep -d nochain,exec logs one line "Trace ..." per executed
# guest instruction.
set -euo pipefail
cd "$(dirname "$0")/.."

bytes=65536
groups=$(awk -v b=$bytes 'BEGIN { printf "%.4f", b / 3 }')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions of one run: count PROGRAM ROOT CPU INPUT ARGS...
count() {
  local program=$1 root=$2 cpu=$3 input=$4 log=$work/log
  shift 4
  rm -f "$log"
  mkfifo "$log"
  grep -c '^Trace' <"$log" >"$work/n" &
  local counter=$!
  env -i qemu-arm -L "$root" -cpu "$cpu" -singlestep -d nochain,exec -D "$log" "$program" "$@" <"$input" >/dev/null
  wait "$counter" || true
  cat "$work/n"
}

# perl's generator is the same on every machine and perl-base is always there.
perl -e 'srand(2026); print map { chr(int(rand(256))) } 1 .. $ARGV[0]' "$bytes" >"$work/bytes"

# The three figures of one program: figures PROGRAM ROOT CPU
figures() {
  local program=$1 root=$2 cpu=$3 run label input args full empty
  qemu-arm -L "$root" -cpu "$cpu" "$program" <"$work/bytes" >"$work/text"
  qemu-arm -L "$root" -cpu "$cpu" "$program" -d <"$work/text" | cmp -s - "$work/bytes" || {
    echo "arm-count: $program under $cpu does not decode its text to the bytes" >&2
    exit 1
  }
  for run in "encode|bytes|" "decode|text|-d" "decode-i|text|-d -i"; do
    IFS='|' read -r label input args <<<"$run"
    # shellcheck disable=SC2086  # args is a list of words
    full=$(count "$program" "$root" "$cpu" "$work/$input" $args)
    # shellcheck disable=SC2086
    empty=$(count "$program" "$root" "$cpu" /dev/null $args)
    awk -v n="$label" -v f="$full" -v e="$empty" -v g="$groups" 'BEGIN { printf "%s %.2f\n", n, (f - e) / g }'
  done
}

if [ $# -eq 3 ]; then
  figures "$@"
  exit 0
fi
[ $# -eq 0 ] || {
  echo "usage: bash bench/arm-count.sh [PROGRAM ROOT CPU]" >&2
  exit 2
}

bash scripts/deps.sh cmake make g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user
build=build-arm-count
jobs=$(nproc)
for triple in arm-linux-gnueabihf arm-linux-gnueabi; do
  for only in OFF ON; do
    folder=$build/$triple-portable-$only
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm-linux-gnu.cmake" -DB64_TARGET_TRIPLE=$triple \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DB64_PORTABLE_ONLY=$only >/dev/null
    cmake --build "$folder" -j "$jobs" --target b64 >/dev/null
  done
done
mkdir -p "$work/empty"
runs=(
  "armhf, cortex-a7|$build/arm-linux-gnueabihf-portable-OFF/b64|/usr/arm-linux-gnueabihf|cortex-a7"
  "armhf portable only, cortex-a7|$build/arm-linux-gnueabihf-portable-ON/b64|/usr/arm-linux-gnueabihf|cortex-a7"
  "armel, cortex-a7|$build/arm-linux-gnueabi-portable-OFF/b64|/usr/arm-linux-gnueabi|cortex-a7"
  "armel, arm926|$build/arm-linux-gnueabi-portable-OFF/b64|/usr/arm-linux-gnueabi|arm926"
  "armel portable only, cortex-a7|$build/arm-linux-gnueabi-portable-ON/b64|/usr/arm-linux-gnueabi|cortex-a7"
)
static=${B64_ARM_STATIC_PROGRAM:-${B64_RELEASE_BUILD:+$B64_RELEASE_BUILD/static-arm/b64}}
if [ -n "$static" ]; then
  runs+=("static ARMv5TE, cortex-a7|$static|$work/empty|cortex-a7" "static ARMv5TE, arm926|$static|$work/empty|arm926")
fi
printf '%-34s %8s %8s %8s\n' "per 3-byte group" encode decode "-d -i"
for run in "${runs[@]}"; do
  IFS='|' read -r label program root cpu <<<"$run"
  printf '%-34s %8s %8s %8s\n' "$label" $(figures "$program" "$root" "$cpu" | awk '{ print $2 }')
done
