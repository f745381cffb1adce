#!/usr/bin/env bash
# Drives b64's fish completion in a real fish, found as fish finds it: the
# file sits in a vendor folder of XDG_DATA_DIRS and a b64 is on PATH (fish
# loads a command's completions only when the command exists). For each
# command line of the table below, `complete -C LINE` lists what Tab offers
# with the cursor at its end; the candidates (sorted) must be the expected.
#
#   bash tests/completion/fish_completion_test.sh COMPLETION [FISH]
#
# Exits 77 (skipped) when there is no fish.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

completion=$1
fish=${2:-fish}
if ! command -v "$fish" >/dev/null; then
  echo "fish is not installed: skipped"
  exit 77
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/share/fish/vendor_completions.d" "$home/bin" "$home/files/sub"
cp "$completion" "$home/share/fish/vendor_completions.d/b64.fish"
printf '#!/bin/sh\n' >"$home/bin/b64"
chmod +x "$home/bin/b64"
cd "$home/files" || exit 1
touch alpha.txt alpha.bin 'beta=1.txt' -- -x.txt

# The sorted candidates for LINE, one line with a blank between them, in a
# fish that knows no configuration but this folder's.
# shellcheck disable=SC2016  # $argv is fish's
complete_line() {
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_DATA_DIRS=$home/share \
    PATH=$home/bin:$PATH "$fish" -c 'complete -C $argv[1]' "$1" | cut -f1 | LC_ALL=C sort | paste -sd' '
}

# shellcheck source=tests/completion/table_check.sh
source "$here/table_check.sh"

# The completion comes from the file under test, not from anywhere else.
source=$(HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_DATA_DIRS=$home/share \
  PATH=$home/bin:$PATH "$fish" -c 'complete -C "b64 -" >/dev/null; functions --details __b64_word_kind')
if [ "$source" != "$home/share/fish/vendor_completions.d/b64.fish" ]; then
  echo "FAIL  fish did not load the completion from its vendor folder: [$source]"
  failures=$((failures + 1))
fi

# line | expected candidates (sorted, whole words as fish lists them). After
# "--" fish itself completes no option, so -w's value "--" ends them here.
cases="
b64 -|--decode --help --ignore-garbage --wrap -d -decode -h -help -i -ignore-garbage -w -wrap
b64 --|--decode --help --ignore-garbage --wrap
b64 --de|--decode
b64 -i|-i -ignore-garbage
b64 --w|--wrap
b64 -x|
b64 |-x.txt alpha.bin alpha.txt beta=1.txt sub/
b64 al|alpha.bin alpha.txt
b64 -d |-x.txt alpha.bin alpha.txt beta=1.txt sub/
b64 -d al|alpha.bin alpha.txt
b64 -w |0 76
b64 -wrap |0 76
b64 --wrap 7|76
b64 -w 9|
b64 -w=|-w=0 -w=76
b64 --wrap=7|--wrap=76
b64 -d=|-d=false -d=true
b64 -decode=|-decode=false -decode=true
b64 --d=t|--d=true
b64 --ignore-garbage=f|--ignore-garbage=false
b64 -help=|
b64 -w 0 al|alpha.bin alpha.txt
b64 -w 76 -d --wr|--wrap
b64 -w -- -|
b64 -- -|-x.txt
b64 -d -- |-x.txt alpha.bin alpha.txt beta=1.txt sub/
b64 alpha.txt -|-x.txt
b64 - -|-x.txt
"
while IFS='|' read -r line expected; do
  [ -n "$line" ] && check "$line" "$expected"
done <<<"$cases"

if [ "$failures" -gt 0 ]; then
  echo "$failures fish completion case(s) failed"
  exit 1
fi
echo "all fish completion cases pass"
