#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file lands where its
# consumer looks for it, that the programs are stripped, and that the installed program runs and
# names the build's version.
set -euo pipefail
BUILD="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
for f in bin/quorvik-cli bin/showcase \
         share/bash-completion/completions/quorvik-cli \
         share/zsh/site-functions/_quorvik-cli \
         share/fish/vendor_completions.d/quorvik-cli.fish \
         share/man/man1/quorvik-cli.1.gz share/man/man1/showcase.1.gz \
         share/doc/quorvik-cli/copyright share/doc/quorvik-cli/changelog.gz; do
  [ -s "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
for program in quorvik-cli showcase; do
  file -b "$prefix/bin/$program" | grep -q ', stripped' ||
    { echo "bin/$program is installed unstripped: $(file -b "$prefix/bin/$program")"; exit 1; }
done
version="$(cat "$BUILD/generated/version/version.txt")"
[ "$("$prefix/bin/quorvik-cli" version)" = "quorvik-cli $version" ] || { echo "installed binary does not print version $version"; exit 1; }
# The installed bash completion completes a command word.
out="$(bash -c "source '$prefix/share/bash-completion/completions/quorvik-cli'
  PATH='$prefix/bin':\$PATH
  COMP_LINE='quorvik-cli conf'; COMP_POINT=\${#COMP_LINE}; COMP_WORDS=(quorvik-cli conf); COMP_CWORD=1
  complete -p quorvik-cli >/dev/null && \$(complete -p quorvik-cli | sed -E 's/.*-F ([^ ]+).*/\1/') quorvik-cli conf quorvik-cli
  printf '%s\n' \"\${COMPREPLY[@]}\"")"
grep -qx 'config' <<<"$out" || { echo "installed bash completion did not offer config: $out"; exit 1; }
zcat "$prefix/share/man/man1/quorvik-cli.1.gz" | head -1 | grep -qF "\"quorvik-cli $version\"" ||
  { echo "installed man page does not name version $version"; exit 1; }
echo "install check passed"
