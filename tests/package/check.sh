#!/usr/bin/env bash
# Builds the Debian package of a build tree into a temporary directory (as `make package` does),
# checks what it carries and runs lintian on it: no error and no warning may be reported.
set -euo pipefail
BUILD="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $work:"; ls "$work"; exit 1; }
deb="${debs[0]}"

version="$(cat "$BUILD/generated/version/version.txt")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  { echo "package version $(dpkg-deb -f "$deb" Version), build version $version"; exit 1; }

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/quorvik-cli ./usr/bin/showcase \
         ./usr/share/doc/quorvik-cli/copyright ./usr/share/doc/quorvik-cli/changelog.gz \
         ./usr/share/man/man1/quorvik-cli.1.gz ./usr/share/man/man1/showcase.1.gz; do
  grep -qx -- "$f" <<<"$contents" || { echo "package lacks $f:"; echo "$contents"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/quorvik-cli"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "copyright file is not in the machine-readable format"; exit 1; }
zcat "$doc/changelog.gz" | head -1 | grep -qF "quorvik-cli ($version) " ||
  { echo "changelog does not start with $version:"; zcat "$doc/changelog.gz" | head -3; exit 1; }
zcat "$work/root/usr/share/man/man1/quorvik-cli.1.gz" | head -1 | grep -qF "\"quorvik-cli $version\"" ||
  { echo "man page does not name $version"; exit 1; }
[ "$("$work/root/usr/bin/quorvik-cli" --version)" = "quorvik-cli $version" ] ||
  { echo "packaged program does not print $version"; exit 1; }

if ! lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  echo "lintian found errors or warnings:"; cat "$work/lintian.log"; exit 1
fi
cat "$work/lintian.log"
echo "package check passed: $(basename "$deb")"
