# shellcheck shell=bash
# The table of cases both bash-driven completion tests go through: `check
# LINE EXPECTED` compares what the test's own complete_line gives for LINE
# with EXPECTED, prints the case and counts failures in $failures.
failures=0
check() {  # LINE EXPECTED
  local got
  got=$(complete_line "$1")
  if [ "$got" != "$2" ]; then
    printf 'FAIL  %-26s got [%s], expected [%s]\n' "'$1'" "$got" "$2"
    failures=$((failures + 1))
  else
    printf 'ok    %-26s [%s]\n' "'$1'" "$got"
  fi
}
