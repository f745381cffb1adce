#!/usr/bin/env bash
# Checks that a built program carries what cmake/hardening.cmake gives it:
# a position-independent executable with a stack protector and, where the
# target links with relro (all but MIPS, for the reason given there), a
# relro segment and bind-now.
#
#   bash scripts/check-hardening.sh PROGRAM [TRIPLE] [--no-relro] [--static] [--no-pie]
#
# TRIPLE names the target's binutils (mipsel-linux-gnu-readelf, ...); this
# machine's own are used without it. --static checks a static program (the
# release archives'): no interpreter, and calls to __stack_chk_fail in its
# code (PROGRAM unstripped) instead of the dynamic symbol; --no-pie, one at
# fixed addresses (with --static only). Prints one line on success.
set -euo pipefail

program=$1
shift
tools=
relro=true
static=false
pie=true
for arg in "$@"; do
  case $arg in
    --no-relro) relro=false ;;
    --static) static=true ;;
    --no-pie) pie=false ;;
    *) tools=$arg- ;;
  esac
done
fail() {
  echo "check-hardening: $program $*" >&2
  exit 1
}
$pie || $static || fail "--no-pie is for static programs only"

carries=()
if $pie; then
  "${tools}readelf" -h "$program" | grep -q 'Type: *DYN' || fail "is not a position-independent executable"
  carries+=(PIE)
else
  "${tools}readelf" -h "$program" | grep -q 'Type: *EXEC' || fail "is not an executable at fixed addresses"
fi
if $static; then
  ! "${tools}readelf" -lW "$program" | grep -qw INTERP || fail "names an interpreter, yet is static"
fi
if $relro; then
  if $pie; then
    dynamic=$("${tools}readelf" -d "$program")
    grep -Eq 'FLAGS_1.*\bNOW\b.*\bPIE\b' <<<"$dynamic" || fail "is not a bind-now PIE:"$'\n'"$dynamic"
    carries+=(bind-now)
  fi
  "${tools}readelf" -lW "$program" | grep -q GNU_RELRO || fail "has no relro segment"
  carries+=(relro)
fi
if $static; then
  # Calls and branches to it (call, bl, jal), by the symbol objdump names.
  calls=$("${tools}objdump" -d "$program" | grep -cE '\s(call[a-z]*|bl|jalr?)\s.*<__stack_chk_fail>' || true)
  [ "$calls" -gt 0 ] || fail "has no stack protector: no call to __stack_chk_fail"
  carries+=("stack protector, $calls calls")
else
  grep -qw __stack_chk_fail <("${tools}nm" -D --undefined-only "$program") || fail "has no stack protector"
  carries+=("stack protector")
fi
$relro || carries+=("no relro here")
echo "$program: hardened ($(printf '%s, ' "${carries[@]}" | sed 's/, $//'))"
