#!/usr/bin/env bash
# Installs the build in $2 into a fresh prefix with cmake ($1) and checks what
# a user gets: the program runs, its man page renders and its completion loads.
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for f in bin/ambrel share/man/man1/ambrel.1.gz share/bash-completion/completions/ambrel \
         share/doc/ambrel/copyright share/doc/ambrel/changelog.gz share/doc/ambrel/README.md; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done

version=$("$prefix/bin/ambrel" --version 2>&1 >/dev/null) || fail "ambrel --version failed"
grep -q '^Ambrel v1\.89 ' <<<"$version" || fail "unexpected banner: $version"
versionLine=$("$prefix/bin/ambrel" --version 2>/dev/null)
[ "$versionLine" = "ambrel 1.89" ] || fail "unexpected version line: $versionLine"

if command -v man >/dev/null; then
  err=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/ambrel.1.gz" 2>&1 >/dev/null)
  [ -z "$err" ] || fail "installed man page: $err"
fi

completionLine=$(bash --norc -c "source '$prefix/share/bash-completion/completions/ambrel' && complete -p ambrel") ||
  fail "the installed completion does not load"
[ "$completionLine" = "complete -F _ambrel ambrel" ] || fail "unexpected completion: $completionLine"
