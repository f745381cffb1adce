#!/usr/bin/env bash
# Runs lintian on each Debian package given and prints what it says; fails
# when it reports any error (E:) or warning (W:) but the one this project
# accepts, initial-upload-closes-no-bugs (b64 is not uploaded to Debian, so
# there is no bug for its first version to close).
#
#   bash scripts/lint-debs.sh DEB...
#
# Installs lintian when run as root and it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  echo "usage: bash scripts/lint-debs.sh DEB..." >&2
  exit 2
fi
bash scripts/deps.sh lintian

accepted='initial-upload-closes-no-bugs'
failed=0
for deb in "$@"; do
  [ -f "$deb" ] || {
    echo "lint-debs: no such package: $deb" >&2
    exit 1
  }
  echo "== lintian $deb"
  # The tags decide here, so lintian's own status only says whether it ran.
  # Its note about running as root goes to standard error, as it is.
  report=$(lintian --display-info --fail-on none -- "$deb") || {
    echo "lint-debs: lintian could not check $deb" >&2
    exit 1
  }
  echo "${report:-(no tags)}"
  rejected=$(grep -E '^[EW]: ' <<<"$report" | grep -Ev "^[EW]: [^ ]+: ($accepted)( |$)" || true)
  if [ -n "$rejected" ]; then
    echo "lint-debs: $deb: lintian reports:"$'\n'"$rejected" >&2
    failed=1
  fi
done
exit "$failed"
