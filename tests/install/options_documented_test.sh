#!/usr/bin/env bash
# Every option the program's --help names ($1 is the program) is described in
# the man page ($2) and the README ($3) and offered by the bash completion
# ($4); and the completion offers no option the help does not name.
set -uo pipefail
program=$1 man=$2 readme=$3 completion=$4
failures=0
missing() { echo "$1 is in --help but not in $2"; failures=$((failures + 1)); }

help=$("$program" --help 2>/dev/null)
# Option names as the help spells them: "--pools[=NUM..." gives --pools.
# --help, --version and --interactive are not listed in the help text itself.
options=$( (grep -o '^--[a-z][a-z0-9-]*' <<<"$help"; printf '%s\n' --help --version --interactive) | sort -u)
[ -n "$options" ] || { echo "no option found in the output of $program --help"; exit 1; }

source "$completion"
for option in $options; do
  # The man page writes each hyphen as \- .
  grep -qF -- "${option//-/\\-}" "$man" || missing "$option" "$man"
  grep -qF -- "\`$option" "$readme" || missing "$option" "$readme"
  grep -qE -- "(^| )$option=?( |$)" <<<"$_ambrel_options" || missing "$option" "$completion"
done
for offered in $_ambrel_options; do
  grep -qx -- "${offered%=}" <<<"$options" ||
    { echo "$completion offers $offered, which --help does not name"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
