#!/usr/bin/env bash
# Checks that a built program carries what cmake/hardening.cmake gives it:
# a position-independent executable with a stack protector and, where the
# target links with relro (all but MIPS, for the reason given there), a
# relro segment and bind-now.
#
#   bash scripts/check-hardening.sh PROGRAM [TRIPLE] [--no-relro]
#
# TRIPLE names the target's binutils (mipsel-linux-gnu-readelf, ...); this
# machine's own are used without it. Prints one line on success.
set -euo pipefail

program=$1
shift
tools=
relro=true
for arg in "$@"; do
  case $arg in
    --no-relro) relro=false ;;
    *) tools=$arg- ;;
  esac
done
fail() {
  echo "check-hardening: $program $*" >&2
  exit 1
}

if $relro; then
  dynamic=$("${tools}readelf" -d "$program")
  grep -Eq 'FLAGS_1.*\bNOW\b.*\bPIE\b' <<<"$dynamic" || fail "is not a bind-now PIE:"$'\n'"$dynamic"
  "${tools}readelf" -lW "$program" | grep -q GNU_RELRO || fail "has no relro segment"
else
  "${tools}readelf" -h "$program" | grep -q 'Type: *DYN' || fail "is not a position-independent executable"
fi
grep -qw __stack_chk_fail <("${tools}nm" -D --undefined-only "$program") || fail "has no stack protector"
if $relro; then
  echo "$program: hardened (PIE, bind-now, relro, stack protector)"
else
  echo "$program: hardened (PIE, stack protector; no relro here)"
fi
