#!/usr/bin/env bash
# Checks what ships:
#   1. the manual page carries the last commit's date and is clean for groff;
#   2. `cmake --install --strip` lays out the program (stripped), the page,
#      the bash, zsh and fish completions, the copyright file and the
#      changelog;
#   3. the Debian package builds and holds what Debian asks of one: control
#      fields, a stripped and hardened program, the copyright file, both
#      changelogs, the compressed page and the three completions where
#      Debian's bash, zsh and fish look for them; unpacked, the program runs
#      and each shell loads its completion from there; lintian reports no
#      error or warning but initial-upload-closes-no-bugs;
#   4. the package is reproducible: the last commit, cloned into two other
#      folders and built there (other source and build paths, umask, time zone
#      and locale; with -g), gives byte-identical .deb files, and no program
#      names the folders it was built in. On a mismatch it shows what differs.
#      B64_RELEASE_BUILD may name the folder where scripts/release.sh has
#      built (CI: after scripts/ci-release.sh, which has run it twice in two
#      folders with another umask, time zone and locale and compared every
#      file): 1-3 then check its amd64 package build, the one in dist/, and
#      4 is left to the release stage, sparing three builds here.
# Builds in build-package/ (Release) and in a scratch folder, and installs what
# it needs when run as root. SOURCE_DATE_EPOCH defaults to the last commit's
# time, as CMake's own default does.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "ci-package: $*" >&2
  exit 1
}

bash scripts/deps.sh cmake make g++ groff-base dpkg-dev file gzip binutils git zsh fish

git rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "needs a git checkout (the package is checked against clones of the last commit)"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
source_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)
version=$(sed -n 's/^project(b64 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Configures and builds the program and its package in SOURCE, in BUILD, with
# further cmake arguments.
build_package() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DB64_WERROR=ON "$@" >/dev/null
  cmake --build "$build" --target b64 -j "$(nproc)" >/dev/null
  rm -f "$build"/*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
}

echo "== licence and changelog"
[ -f LICENSE ] || fail "no LICENSE"
grep -qx 'MIT License' LICENSE || fail "LICENSE is not the MIT licence"
grep -qx 'Copyright (c) 2026 the b64 authors' LICENSE || fail "LICENSE has no 'Copyright (c) 2026 the b64 authors'"
newest=$(grep -m1 '^## \[' CHANGELOG.md) || fail "CHANGELOG.md has no entry"
[[ $newest =~ ^##\ \[$version\]\ -\ [0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
  fail "the newest CHANGELOG.md entry is '$newest', not '## [$version] - YYYY-MM-DD'"

build="build-package"
if [ -n "${B64_RELEASE_BUILD:-}" ]; then
  build=$B64_RELEASE_BUILD/deb-$arch
  echo "== the package that release.sh built ($build, Release; source date $source_date)"
  [ -f "$build/b64" ] || fail "no build in $build (run scripts/release.sh first)"
else
  echo "== build ($build, Release; source date $source_date)"
  build_package . "$build"
fi
page=$build/man/b64.1

echo "== manual page: dated $source_date, groff -man -ww -z"
grep -q '@B64_MAN_DATE@' man/b64.1.in || fail "man/b64.1.in does not take its date from @B64_MAN_DATE@"
th=$(grep -m1 '^\.TH ' "$page")
[ "$(awk '{print $4}' <<<"$th")" = "$source_date" ] || fail "$page is not dated $source_date: $th"
! grep -n '@[A-Z0-9_]*@' "$page" || fail "$page has placeholders left"
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
[ -z "$warnings" ] || fail "groff reports on $page:"$'\n'"$warnings"

echo "== cmake --install --strip into a scratch prefix"
cmake --install "$build" --strip --prefix "$scratch/prefix" >/dev/null
for path in bin/b64 share/man/man1/b64.1 share/bash-completion/completions/b64 share/zsh/site-functions/_b64 \
  share/fish/vendor_completions.d/b64.fish share/doc/b64/copyright share/doc/b64/changelog; do
  [ -f "$scratch/prefix/$path" ] || fail "cmake --install left no $path"
done
[ -x "$scratch/prefix/bin/b64" ] || fail "installed bin/b64 is not executable"
file "$scratch/prefix/bin/b64" | grep -q ', stripped' || fail "cmake --install --strip left bin/b64 unstripped"
cmp -s "$page" "$scratch/prefix/share/man/man1/b64.1" || fail "installed manual page differs from $page"
cmp -s CHANGELOG.md "$scratch/prefix/share/doc/b64/changelog" || fail "installed changelog differs from CHANGELOG.md"
cmp -s completion/b64.bash "$scratch/prefix/share/bash-completion/completions/b64" ||
  fail "installed bash completion differs from completion/b64.bash"
cmp -s completion/_b64 "$scratch/prefix/share/zsh/site-functions/_b64" ||
  fail "installed zsh completion differs from completion/_b64"
cmp -s completion/b64.fish "$scratch/prefix/share/fish/vendor_completions.d/b64.fish" ||
  fail "installed fish completion differs from completion/b64.fish"
# Under the prefix /usr the zsh completion goes where Debian's packages put theirs.
DESTDIR=$scratch/usr-root cmake --install "$build" --prefix /usr >/dev/null
[ -f "$scratch/usr-root/usr/share/zsh/vendor-completions/_b64" ] ||
  fail "cmake --install --prefix /usr left no share/zsh/vendor-completions/_b64"

echo "== cpack -G DEB"
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $build, found: ${debs[*]}"
deb=${debs[0]}
echo "$deb"

echo "== dpkg-deb -I"
dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = b64 ] || fail "package name is not b64"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "package version is not $version-1"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section is not utils"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ -n "$maintainer" ] || fail "package has no maintainer"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "package dependencies were not computed (no libc6)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] || fail "package has no long description"
[ "$(basename "$deb")" = "b64_${version}-1_${arch}.deb" ] || fail "unexpected file name $deb"

echo "== dpkg-deb -c"
dpkg-deb -c "$deb"
dpkg-deb -R "$deb" "$scratch/root"
root=$scratch/root
doc=$root/usr/share/doc/b64
(cd "$root" && md5sum --quiet -c DEBIAN/md5sums) || fail "package files do not match its md5sums"

echo "== the packaged program: stripped, runs"
packaged=$root/usr/bin/b64
[ -x "$packaged" ] || fail "package holds no usr/bin/b64"
file "$packaged"
file "$packaged" | grep -q ', stripped' || fail "packaged usr/bin/b64 is not stripped"
encoded=$(printf hello | "$packaged")
[ "$encoded" = aGVsbG8= ] || fail "packaged b64 encoded hello as '$encoded'"
decoded=$(printf 'aGVs\r\nbG8=\n' | "$packaged" -d)
[ "$decoded" = hello ] || fail "packaged b64 -d decoded '$decoded'"
echo "printf hello | usr/bin/b64 -> $encoded; and back -> $decoded"

echo "== the packaged program is hardened (cmake/hardening.cmake)"
bash scripts/check-hardening.sh "$packaged"
# A call is fortified only where the compiler knows its buffer's size, and
# the program's buffers are sized at run time, so it may import no checked
# function at all: the flags it was compiled with are what show fortifying.
flags=$build/CMakeFiles/b64.dir/flags.make
grep -q -- '-D_FORTIFY_SOURCE=2' "$flags" || fail "$build/b64 was not compiled with -D_FORTIFY_SOURCE=2 ($flags)"
fortified=$(nm -D --undefined-only "$packaged" | grep -v __stack_chk | grep -o '__[a-z0-9_]*_chk' | sort -u |
  tr '\n' ' ' || true)
echo "compiled with _FORTIFY_SOURCE=2 (checked calls: ${fortified:-none})"

echo "== lintian"
# In CI the release stage has run lintian on this package, with the others.
[ -n "${B64_RELEASE_BUILD:-}" ] || bash scripts/lint-debs.sh "$deb"

echo "== the packaged bash completion"
completion=$root/usr/share/bash-completion/completions/b64
[ -f "$completion" ] || fail "package holds no usr/share/bash-completion/completions/b64"
cmp -s completion/b64.bash "$completion" || fail "packaged bash completion differs from completion/b64.bash"
# Loaded as bash-completion loads it, it registers a function for b64.
bash -c 'source "$1" && complete -p b64' _ "$completion" | grep -q -- '-F ' ||
  fail "usr/share/bash-completion/completions/b64 registers no completion for b64"
echo "usr/share/bash-completion/completions/b64: as in completion/b64.bash; complete -F for b64"

echo "== the packaged zsh and fish completions"
zsh_completion=usr/share/zsh/vendor-completions/_b64
fish_completion=usr/share/fish/vendor_completions.d/b64.fish
cmp -s completion/_b64 "$root/$zsh_completion" || fail "package holds no $zsh_completion as in completion/_b64"
cmp -s completion/b64.fish "$root/$fish_completion" || fail "package holds no $fish_completion as in completion/b64.fish"
# Their folders are where Debian's shells look, and the shells find them there.
zsh -f -c 'print -rl -- $fpath' | grep -qx "/${zsh_completion%/*}" || fail "/${zsh_completion%/*} is not in zsh's \$fpath"
# shellcheck disable=SC2016  # fish's variable
fish -c 'string join \n -- $fish_complete_path' | grep -qx "/${fish_completion%/*}" ||
  fail "/${fish_completion%/*} is not in fish's \$fish_complete_path"
registered=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit && compinit -u -D && print -r -- $_comps[b64]' \
  _ "$root/${zsh_completion%/*}")
[ "$registered" = _b64 ] || fail "compinit registers '$registered' for b64 from $zsh_completion, not _b64"
offered=$(PATH=$root/usr/bin:$PATH XDG_DATA_DIRS=$root/usr/share fish -c 'complete -C "b64 --w"' | cut -f1)
[ "$offered" = --wrap ] || fail "fish completes 'b64 --w' with '$offered' from $fish_completion, not --wrap"
echo "$zsh_completion: compinit registers _b64; $fish_completion: 'b64 --w' gives --wrap"

echo "== the packaged documents: page, copyright, changelogs"
[ -f "$root/usr/share/man/man1/b64.1.gz" ] || fail "package holds no usr/share/man/man1/b64.1.gz"
gzip -dc "$root/usr/share/man/man1/b64.1.gz" | cmp -s - "$page" || fail "packaged manual page differs from $page"
[ -f "$doc/copyright" ] || fail "package holds no usr/share/doc/b64/copyright"
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "usr/share/doc/b64/copyright is not in Debian's machine-readable format"
grep -qx 'Copyright: 2026 the b64 authors' "$doc/copyright" || fail "usr/share/doc/b64/copyright names no copyright holder"
# The licence paragraph, indentation and "." lines undone, is LICENSE below its copyright line.
sed -n '/^License: Expat$/,/^$/{/^License:/d;/^$/d;s/^ //;s/^\.$//;p}' "$doc/copyright" >"$scratch/licence"
sed '1,/^Copyright (c) /d' LICENSE | sed '/./,$!d' | cmp -s - "$scratch/licence" ||
  fail "the licence in usr/share/doc/b64/copyright differs from LICENSE"
[ -f "$doc/changelog.gz" ] || fail "package holds no usr/share/doc/b64/changelog.gz"
gzip -dc "$doc/changelog.gz" | cmp -s - CHANGELOG.md || fail "packaged changelog.gz differs from CHANGELOG.md"
[ -f "$doc/changelog.Debian.gz" ] || fail "package holds no usr/share/doc/b64/changelog.Debian.gz"
gzip -dc "$doc/changelog.Debian.gz" >"$scratch/changelog.Debian"
[ "$(dpkg-parsechangelog -l "$scratch/changelog.Debian" -S Version)" = "$version-1" ] ||
  fail "changelog.Debian.gz is not for version $version-1"
[ "$(dpkg-parsechangelog -l "$scratch/changelog.Debian" -S Maintainer)" = "$maintainer" ] ||
  fail "changelog.Debian.gz is not signed by the package's maintainer"
[ "$(dpkg-parsechangelog -l "$scratch/changelog.Debian" -S Timestamp)" = "$SOURCE_DATE_EPOCH" ] ||
  fail "changelog.Debian.gz is not dated with the source date"
for gz in "$root/usr/share/man/man1/b64.1.gz" "$doc/changelog.gz" "$doc/changelog.Debian.gz"; do
  # Bytes 4-7 of a gzip header are its time stamp; gzip -n leaves them zero.
  [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || fail "${gz#"$root"/} has a time stamp inside"
done

if [ -n "${B64_RELEASE_BUILD:-}" ]; then
  ! grep -aqF "$PWD" "$build/b64" || fail "$build/b64 names the folder $PWD"
  echo "== reproducible: shown by the release stage (scripts/ci-release.sh)"
  echo "ci-package: ok"
  exit 0
fi

echo "== reproducible: the last commit built in two other folders"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "(uncommitted changes are not in this check: it builds the last commit)"
mkdir -p "$scratch/a" "$scratch/b/elsewhere"
git clone --quiet . "$scratch/a/b64"
git clone --quiet . "$scratch/b/elsewhere/b64-copy"
# With debug information, as Debian builds, so that a path in it (and through
# it the build-id, which stripping keeps) would show.
build_package "$scratch/a/b64" "$scratch/a/b64/build-package" -DCMAKE_CXX_FLAGS=-g
(
  umask 0027
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
  build_package "$scratch/b/elsewhere/b64-copy" "$scratch/b/out" -DCMAKE_CXX_FLAGS=-g
)
deb_a=$scratch/a/b64/build-package/$(basename "$deb")
deb_b=$scratch/b/out/$(basename "$deb")
for dir in "$PWD" "$scratch/a" "$scratch/b"; do
  for program in build-package/b64 "$scratch/a/b64/build-package/b64" "$scratch/b/out/b64"; do
    ! grep -aqF "$dir" "$program" || fail "$program names the folder $dir"
  done
done
echo "$deb_a"
echo "$deb_b"
if ! cmp "$deb_a" "$deb_b"; then
  bash scripts/explain-difference.sh "$deb_a" "$deb_b" >&2
  fail "the same commit built in two folders gives different packages"
fi
sha256sum "$deb_a" "$deb_b"

echo "ci-package: ok"
