#!/usr/bin/env zsh
# Drives b64's zsh completion in a real interactive zsh under a pseudo-
# terminal (the zsh/zpty module), as a user would: the file is put under its
# own name in a folder of $fpath, compinit must register _b64 for b64, and
# each command line of the table below is typed and Tab pressed. The shell
# reports (zsh_pty_setup.zsh) the candidates the completion added and the
# line Tab left; both must be the expected.
#
#   zsh -f tests/completion/zsh_completion_test.zsh COMPLETION
export LC_ALL=C
zmodload zsh/zpty || exit 1

completion=${1:A}
setup=${0:A:h}/zsh_pty_setup.zsh
home=$(mktemp -d)
trap 'zpty -d b64 2>/dev/null; rm -rf $home' EXIT
mkdir -p $home/functions $home/files/sub
cp $completion $home/functions/_b64 || exit 1
cd $home/files || exit 1
touch alpha.txt alpha.bin beta=1.txt -- -x.txt
export HOME=$home B64_TEST_FPATH=$home/functions B64_TEST_REPORT=$home/report
: >$B64_TEST_REPORT

# Waits for the shell's "<<done>>", reading what it writes to the terminal
# on the way; then sets report to the lines it reported, and starts a new
# report.
local -a report
await_report() {
  local chunk tries
  for tries in {1..1000}; do
    if [[ $(<$B64_TEST_REPORT) == *'<<done>>'* ]]; then
      report=("${(@f)$(<$B64_TEST_REPORT)}")
      : >$B64_TEST_REPORT
      return 0
    fi
    while zpty -rt b64 chunk; do :; done
    sleep 0.01
  done
  return 1
}

zpty b64 "${(q)$(readlink /proc/$$/exe)} -f -i"
zpty -w b64 "source ${(q)setup}"
if ! await_report; then
  print "the zsh under the pseudo-terminal did not start"
  exit 1
fi
failures=0
registered=${${(M)report:#registered: *}#registered: }
if [[ $registered == _b64 ]]; then
  print "ok    compinit registers _b64 for b64"
else
  print "FAIL  compinit registers [$registered] for b64, not _b64"
  (( failures++ ))
fi

check() {  # LINE EXPECTED-CANDIDATES EXPECTED-LINE-AFTER-TAB
  zpty -w -n b64 "$1"$'\t\x14'
  if ! await_report; then
    print "FAIL  '$1': the shell did not answer"
    (( failures++ ))
    return
  fi
  local got=${(j: :)${(ou)${(M)report:#match: *}#match: }}
  local after=${${(M)report:#buffer: *}#buffer: }
  local source=${${(M)report:#source: *}#source: }
  if [[ $got != $2 || $after != $3 || $source != $B64_TEST_FPATH/_b64 ]]; then
    printf 'FAIL  %-26s got [%s] %s, expected [%s] %s (from %s)\n' "'$1'" "$got" "$after" "$2" "$3" "$source"
    (( failures++ ))
  else
    printf 'ok    %-26s [%s] %s\n' "'$1'" "$got" "$after"
  fi
}

# line | expected candidates (sorted, whole words) | the line after Tab
cases='
b64 -|-d -decode -h -help -i -ignore-garbage -w -wrap|[b64 -]
b64 --|--decode --help --ignore-garbage --wrap|[b64 --]
b64 --de|--decode|[b64 --decode ]
b64 -i|-i -ignore-garbage|[b64 -i]
b64 --w|--wrap|[b64 --wrap ]
b64 -x||[b64 -x]
b64 |-x.txt alpha.bin alpha.txt beta=1.txt sub|[b64 ]
b64 al|alpha.bin alpha.txt|[b64 alpha.]
b64 su|sub|[b64 sub/]
b64 -d |-x.txt alpha.bin alpha.txt beta=1.txt sub|[b64 -d ]
b64 -d al|alpha.bin alpha.txt|[b64 -d alpha.]
b64 -w |0 76|[b64 -w ]
b64 -wrap |0 76|[b64 -wrap ]
b64 --wrap 7|76|[b64 --wrap 76 ]
b64 -w 9||[b64 -w 9]
b64 -w=|-w=0 -w=76|[b64 -w=]
b64 --wrap=7|--wrap=76|[b64 --wrap=76 ]
b64 -d=|-d=false -d=true|[b64 -d=]
b64 -decode=|-decode=false -decode=true|[b64 -decode=]
b64 --d=t|--d=true|[b64 --d=true ]
b64 --ignore-garbage=f|--ignore-garbage=false|[b64 --ignore-garbage=false ]
b64 -help=||[b64 -help=]
b64 -w 0 al|alpha.bin alpha.txt|[b64 -w 0 alpha.]
b64 -w 76 -d --wr|--wrap|[b64 -w 76 -d --wrap ]
b64 -w -- -|-d -decode -h -help -i -ignore-garbage -w -wrap|[b64 -w -- -]
b64 -- -|-x.txt|[b64 -- -x.txt ]
b64 -d -- |-x.txt alpha.bin alpha.txt beta=1.txt sub|[b64 -d -- ]
b64 alpha.txt -|-x.txt|[b64 alpha.txt -x.txt ]
b64 - -|-x.txt|[b64 - -x.txt ]
b64 beta=|beta=1.txt|[b64 beta=1.txt ]
'
local row rest
for row in ${(f)cases}; do
  rest=${row#*|}
  check "${row%%|*}" "${rest%%|*}" "${rest#*|}"
done

if (( failures )); then
  print "$failures zsh completion case(s) failed"
  exit 1
fi
print "all zsh completion cases pass"
