#!/usr/bin/env bash
# Builds the Debian package (make package) unless one is named, has lintian
# check it against the Debian policy (no error or warning; lintian is
# installed when missing), unpacks it into a clean folder and runs what it
# holds: ambrel --version, a run on the example panel, the man page and the
# bash completion.
#   scripts/check-deb.sh [PACKAGE.deb]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-}
if [ -z "$deb" ]; then
  make -C "$root" --no-print-directory package
  deb=$(ls -t "$root"/build/release/ambrel_*.deb | head -n 1)
fi
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is needed to check $deb" >&2; exit 1; }
if ! command -v lintian >/dev/null; then
  command -v apt-get >/dev/null || { echo "lintian is needed to check $deb" >&2; exit 1; }
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing lintian with apt-get" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q lintian >/dev/null
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

# Errors and warnings fail the check; notes (I:) are shown only.
findings=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
[ -z "$findings" ] || echo "$findings"
if grep -qE '^[EW]: ' <<<"$findings"; then fail "lintian found errors or warnings in $deb"; fi

dpkg-deb -x "$deb" "$dir"
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), depends on $(dpkg-deb -f "$deb" Depends)"
for f in usr/bin/ambrel usr/share/man/man1/ambrel.1.gz usr/share/bash-completion/completions/ambrel \
         usr/share/doc/ambrel/copyright usr/share/doc/ambrel/changelog.gz; do
  [ -f "$dir/$f" ] || fail "missing from the package: /$f"
done
# Every library the program needs must come from a package it depends on.
if ldd "$dir/usr/bin/ambrel" | grep -q 'not found'; then fail "unresolved libraries: $(ldd "$dir/usr/bin/ambrel")"; fi

# Captured whole: a reader that stops early (head, grep -q) would end the
# program by SIGPIPE and fail the pipeline.
banner=$("$dir/usr/bin/ambrel" --version 2>&1) || fail "ambrel --version ended with status $?"
echo "${banner%%$'\n'*}"
[[ $banner == "Ambrel v1.89 "* ]] || fail "ambrel --version: $banner"
[ "$("$dir/usr/bin/ambrel" --version 2>/dev/null)" = "ambrel 1.89" ] || fail "ambrel --version prints no version line"
out=$("$dir/usr/bin/ambrel" --quiet --counts "$root/examples/primers.fa" 2>/dev/null) || fail "ambrel --counts on the example"
[ -n "$out" ] || fail "ambrel --counts printed nothing"
if command -v man >/dev/null; then
  err=$(MANWIDTH=80 man --warnings -l "$dir/usr/share/man/man1/ambrel.1.gz" 2>&1 >/dev/null)
  [ -z "$err" ] || fail "man page: $err"
fi
bash --norc -c "source '$dir/usr/share/bash-completion/completions/ambrel' && complete -p ambrel >/dev/null" ||
  fail "the completion does not load"
echo "check-deb: the package installs into a clean folder and runs"
