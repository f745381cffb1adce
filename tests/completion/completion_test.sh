#!/usr/bin/env bash
# Drives b64's bash completion in this bash as bash itself would: sets
# COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD for a command line with the
# cursor at its end, calls the function that `complete -p b64` names, and
# compares COMPREPLY (sorted) with the table below.
#
#   bash tests/completion/completion_test.sh COMPLETION [--with-bash-completion]
#
# With --with-bash-completion the bash-completion package's own script is
# loaded first, as in an interactive shell where it is installed; the
# answers must be the same. Exits 77 (skipped) when that package is missing.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

completion=$1
if [ "${2:-}" = --with-bash-completion ]; then
  helpers=/usr/share/bash-completion/bash_completion
  if [ ! -f "$helpers" ]; then
    echo "the bash-completion package is not installed: skipped"
    exit 77
  fi
  # shellcheck disable=SC1090
  source "$helpers"
  declare -F _init_completion >/dev/null || {
    echo "$helpers defines no _init_completion" >&2
    exit 1
  }
fi
# shellcheck disable=SC1090
source "$completion"
function=$(complete -p b64 | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || {
  echo "$completion registers no completion function for b64: $(complete -p b64)" >&2
  exit 1
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch alpha.txt alpha.bin 'beta=1.txt' -- -x.txt
mkdir sub

# Splits LINE into COMP_WORDS as readline does: at blanks, and at each
# character of COMP_WORDBREAKS, which becomes a word of its own.
split_words() {
  local line=$1 breaks=${COMP_WORDBREAKS//[[:space:]]/} word='' ch i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    ch=${line:i:1}
    if [[ $ch == [[:blank:]] ]]; then
      [ -n "$word" ] && COMP_WORDS+=("$word")
      word=
    elif [[ -n $breaks && $breaks == *"$ch"* ]]; then
      [ -n "$word" ] && COMP_WORDS+=("$word")
      COMP_WORDS+=("$ch")
      word=
    else
      word+=$ch
    fi
  done
  # The word at the cursor, empty after a blank.
  if [ -n "$word" ] || [[ $line == *[[:blank:]] ]]; then
    COMP_WORDS+=("$word")
  fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# The sorted completions of LINE, one line with a blank between them.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  split_words "$COMP_LINE"
  COMPREPLY=()
  local previous=
  [ "$COMP_CWORD" -gt 0 ] && previous=${COMP_WORDS[COMP_CWORD - 1]}
  "$function" b64 "${COMP_WORDS[COMP_CWORD]}" "$previous"
  [ ${#COMPREPLY[@]} -gt 0 ] && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
}

# shellcheck source=tests/completion/table_check.sh
source "$here/table_check.sh"

# line | expected completions (sorted, as bash inserts them after the last
# "=" or ":" of the word)
cases="
b64 -|-d -decode -h -help -i -ignore-garbage -w -wrap
b64 --|--decode --help --ignore-garbage --wrap
b64 --de|--decode
b64 -i|-i -ignore-garbage
b64 --w|--wrap
b64 -x|
b64 |-x.txt alpha.bin alpha.txt beta=1.txt sub
b64 al|alpha.bin alpha.txt
b64 -d al|alpha.bin alpha.txt
b64 -w |0 76
b64 -wrap |0 76
b64 --wrap 7|76
b64 -w 9|
b64 -w=|0 76
b64 --wrap=7|76
b64 -decode=|false true
b64 --d=t|true
b64 --ignore-garbage=f|false
b64 -help=|
b64 -w 0 al|alpha.bin alpha.txt
b64 -w 76 -d --wr|--wrap
b64 -w -- -|-d -decode -h -help -i -ignore-garbage -w -wrap
b64 -- -|-x.txt
b64 -d -- |-x.txt alpha.bin alpha.txt beta=1.txt sub
b64 alpha.txt -|-x.txt
b64 - -|-x.txt
b64 beta=|1.txt
"
while IFS='|' read -r line expected; do
  [ -n "$line" ] && check "$line" "$expected"
done <<<"$cases"

# Without "=" among the word breaks, the whole word is replaced.
COMP_WORDBREAKS=$' \t\n"\'><;|&('
check 'b64 --wrap=7' '--wrap=76'
check 'b64 -d=' '-d=false -d=true'
check 'b64 beta=' 'beta=1.txt'

if [ "$failures" -gt 0 ]; then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases pass"
