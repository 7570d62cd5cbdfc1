#!/usr/bin/env bash
# cmake/version.cmake on small source trees: a release commit, a commit between releases, a
# source tarball (no .git), no version at all; and a second run that changes nothing rewrites
# nothing, so an unchanged version rebuilds nothing.
set -euo pipefail
SRC="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null
git_in() { git -C "$tree" -c user.name=t -c user.email=t@example.invalid "$@" >/dev/null; }

# A source tree with what the script reads: the man pages and the package changelog.
tree="$work/src"
mkdir -p "$tree/docs" "$tree/packaging/debian"
cp "$SRC/docs/quorvik-cli.1" "$SRC/docs/showcase.1" "$tree/docs/"
cp "$SRC/packaging/debian/changelog" "$tree/packaging/debian/"

run() {  # run <version> <output dir>
  cmake -DVERSION="$1" -DSOURCE_DIR="$tree" -DOUTPUT_DIR="$2" -P "$SRC/cmake/version.cmake"
}
expect() {  # expect <output dir> <version text>
  local got
  got="$(cat "$1/version.txt")"
  [ "$got" = "$2" ] || { echo "version text $got, expected $2"; exit 1; }
  grep -qxF "const char* const Version = \"$2\";" "$1/version.cpp" ||
    { echo "version.cpp does not define $2:"; cat "$1/version.cpp"; exit 1; }
  zcat "$1/quorvik-cli.1.gz" | head -1 | grep -qF "\"quorvik-cli $2\"" ||
    { echo "man page does not name $2"; exit 1; }
  zcat "$1/changelog.gz" | head -1 | grep -qF "quorvik-cli ($2) " ||
    { echo "changelog does not start with $2"; zcat "$1/changelog.gz" | head -1; exit 1; }
}

# A tarball: no .git, so the version alone; "dev" only without a version.
run 0.1.0 "$work/tarball"
expect "$work/tarball" 0.1.0
run "" "$work/none"
[ "$(cat "$work/none/version.txt")" = dev ] || { echo "no version gave $(cat "$work/none/version.txt")"; exit 1; }

# Between releases: the revision follows the version.
git_in init -q
git_in add -A
git_in commit -qm first
rev="$(git -C "$tree" rev-parse --short=7 HEAD)"
run 0.1.0 "$work/between"
expect "$work/between" "0.1.0+g$rev"
zcat "$work/between/changelog.gz" | grep -qF "quorvik-cli (0.1.0) " ||
  { echo "the released entries are missing from the changelog"; exit 1; }

# Running again with nothing changed rewrites nothing: the files keep an old time stamp.
touch -d 2001-01-01 "$work/between"/*
run 0.1.0 "$work/between"
for f in "$work/between"/*; do
  [ "$(stat -c %Y "$f")" = "$(date -d 2001-01-01 +%s)" ] || { echo "an unchanged version rewrote $f"; exit 1; }
done

# A tag for another version leaves the revision; the release tag removes it.
git_in tag v0.0.9
run 0.1.0 "$work/between"
expect "$work/between" "0.1.0+g$rev"
git_in tag v0.1.0
run 0.1.0 "$work/between"
expect "$work/between" 0.1.0
echo "version check passed"
