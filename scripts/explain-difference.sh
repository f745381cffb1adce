#!/usr/bin/env bash
# Shows why two builds of one release file differ, for the reproducibility
# checks (scripts/ci-package.sh, scripts/ci-release.sh):
#
#   bash scripts/explain-difference.sh A B
#
# .deb: the ar members, the file lists of the data and control members, then
# each file whose contents differ. .tar.gz: the gzip headers, the member
# lists, then each member whose contents differ. Other files: the first
# differing bytes. Each differing file is shown by its first differing bytes,
# an ELF program also by its notes (the build-id), a .gz by its text.
# Always exits 0: it explains, the caller fails.
set -uo pipefail

a=$1
b=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The differing bytes of two files, and what the kind of file tells more.
show_file_difference() {
  local x=$1 y=$2
  cmp -l "$x" "$y" | head -n 20
  if file "$x" | grep -q ELF; then
    diff <(readelf -n "$x" 2>&1) <(readelf -n "$y" 2>&1)
  elif [[ $x == *.gz ]]; then
    diff <(gzip -dc "$x") <(gzip -dc "$y") | head -n 20
  elif file "$x" | grep -q text; then
    diff "$x" "$y" | head -n 20
  fi
}

# Every file of two unpacked trees whose contents differ.
show_tree_difference() {
  local tree_a=$1 tree_b=$2 name
  echo "-- files whose contents differ (cmp -l | head: offset, octal bytes)"
  diff -rq "$tree_a" "$tree_b"
  while IFS= read -r name; do
    [ -f "$tree_a/$name" ] && [ -f "$tree_b/$name" ] || continue
    cmp -s "$tree_a/$name" "$tree_b/$name" && continue
    echo "--- $name"
    show_file_difference "$tree_a/$name" "$tree_b/$name"
  done < <(cd "$tree_a" && find . -type f | LC_ALL=C sort)
}

case $a in
  *.deb)
    echo "-- ar members (ar tv)"
    diff <(ar tv "$a") <(ar tv "$b")
    echo "-- files (tar tv --full-time of the data member)"
    diff <(dpkg-deb --fsys-tarfile "$a" | tar -tv --full-time) <(dpkg-deb --fsys-tarfile "$b" | tar -tv --full-time)
    echo "-- control members (tar tv --full-time)"
    diff <(dpkg-deb --ctrl-tarfile "$a" | tar -tv --full-time) <(dpkg-deb --ctrl-tarfile "$b" | tar -tv --full-time)
    dpkg-deb -R "$a" "$scratch/a"
    dpkg-deb -R "$b" "$scratch/b"
    show_tree_difference "$scratch/a" "$scratch/b"
    ;;
  *.tar.gz)
    echo "-- gzip headers (flags, time, extra flags, system)"
    diff <(od -An -tx1 -j3 -N7 "$a") <(od -An -tx1 -j3 -N7 "$b")
    echo "-- members (tar tv --full-time --numeric-owner)"
    diff <(tar -tvz --full-time --numeric-owner -f "$a") <(tar -tvz --full-time --numeric-owner -f "$b")
    mkdir "$scratch/a" "$scratch/b"
    tar -xzf "$a" -C "$scratch/a"
    tar -xzf "$b" -C "$scratch/b"
    show_tree_difference "$scratch/a" "$scratch/b"
    ;;
  *)
    show_file_difference "$a" "$b"
    ;;
esac
exit 0
