#!/bin/sh
# Writes the stored batch outputs of cases.txt with the given program:
#   tests/data/batch-reference/make-reference.sh build/bin/tesmara
set -eu
program=$1
here=$(cd "$(dirname "$0")" && pwd)
grep -v '^#' "$here/cases.txt" | while read -r name args; do
  # shellcheck disable=SC2086 # the arguments are words
  case $name in
    *.csv.gz) "$program" $(printf '%s\n' "$args" | sed "s|RUNS|$here/$name|") >/dev/null ;;
    # The version changes with every commit; the test puts the program's own back.
    *.json) "$program" $args | sed '2s/"version": "[^"]*"/"version": "VERSION"/' >"$here/$name" ;;
    *) "$program" $args >"$here/$name" ;;
  esac
done
