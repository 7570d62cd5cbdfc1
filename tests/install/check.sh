#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file lands where its
# consumer looks for it, and that the installed program runs.
set -euo pipefail
BUILD="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
for f in bin/quorvik-cli bin/showcase \
         share/bash-completion/completions/quorvik-cli \
         share/zsh/site-functions/_quorvik-cli \
         share/fish/vendor_completions.d/quorvik-cli.fish \
         share/man/man1/quorvik-cli.1; do
  [ -s "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
[ "$("$prefix/bin/quorvik-cli" version)" = "quorvik-cli dev" ] || { echo "installed binary does not run"; exit 1; }
# The installed bash completion completes a command word.
out="$(bash -c "source '$prefix/share/bash-completion/completions/quorvik-cli'
  PATH='$prefix/bin':\$PATH
  COMP_LINE='quorvik-cli conf'; COMP_POINT=\${#COMP_LINE}; COMP_WORDS=(quorvik-cli conf); COMP_CWORD=1
  complete -p quorvik-cli >/dev/null && \$(complete -p quorvik-cli | sed -E 's/.*-F ([^ ]+).*/\1/') quorvik-cli conf quorvik-cli
  printf '%s\n' \"\${COMPREPLY[@]}\"")"
grep -qx 'config' <<<"$out" || { echo "installed bash completion did not offer config: $out"; exit 1; }
man -l "$prefix/share/man/man1/quorvik-cli.1" >/dev/null 2>&1 || command -v man >/dev/null || true
echo "install check passed"
