#!/usr/bin/env bash
# Code hygiene: every C++ file is formatted as .clang-format says, and the
# program's sources (app/, filters/, platform/) are clean under .clang-tidy.
# Configures build-tidy/ for its compile_commands.json; installs what it needs
# when run as root. Both checks always run; any finding fails.
#
# To reformat the tree:  clang-format-14 -i $(bash scripts/ci-hygiene.sh --list-files)
set -euo pipefail
cd "$(dirname "$0")/.."

format_files() {
  local dirs=()
  for dir in app filters platform tests bench fuzz; do
    [ -d "$dir" ] && dirs+=("$dir")
  done
  {
    [ ${#dirs[@]} -gt 0 ] && find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \)
    find . -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\n'
  } | LC_ALL=C sort
}

if [ "${1:-}" = --list-files ]; then
  format_files
  exit 0
fi

bash scripts/deps.sh cmake make g++ clang-format-14 clang-tidy-14

status=0
mapfile -t files < <(format_files)
format_report=$(mktemp)
trap 'rm -f "$format_report"' EXIT

echo "== clang-format-14 --dry-run -Werror (${#files[@]} files)"
if ! clang-format-14 --dry-run -Werror "${files[@]}" >"$format_report" 2>&1; then
  grep -E '^[^ ].*: (warning|error):' "$format_report" | cut -d: -f1 | sort | uniq -c |
    awk '{printf "  %s: %d place(s) to reformat\n", $2, $1}'
  echo "formatting differs (see one file with: clang-format-14 FILE | diff FILE -)"
  echo "fix with: clang-format-14 -i \$(bash scripts/ci-hygiene.sh --list-files)"
  status=1
else
  echo "formatting ok"
fi

echo "== clang-tidy-14 (app/ filters/ platform/)"
cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF \
  -DB64_BUILD_BENCHMARKS=OFF -DB64_BUILD_FUZZERS=OFF >/dev/null
# The sources this platform builds, as the compilation database lists them.
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' build-tidy/compile_commands.json |
  grep -E "^$PWD/(app|filters|platform)/" | LC_ALL=C sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "no sources found in build-tidy/compile_commands.json" >&2; exit 1; }
report=build-tidy/clang-tidy.txt
tidy_status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy-14 -p build-tidy --quiet --use-color=false >"$report" 2>&1 || tidy_status=$?
# A header included by several sources is reported once per source: show each finding once.
findings=$(grep -E ': (warning|error):' "$report" | sed "s|^$PWD/||" | LC_ALL=C sort -u || true)
if [ -n "$findings" ] || [ "$tidy_status" -ne 0 ]; then
  echo "$findings"
  echo "clang-tidy: $(printf '%s\n' "$findings" | grep -c . || true) finding(s) in ${#sources[@]} sources (full report: $report)"
  status=1
else
  echo "clang-tidy ok (${#sources[@]} sources)"
fi

exit "$status"
