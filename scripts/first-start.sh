#!/usr/bin/env bash
# What the package makes on an installed unit, made in a data folder of a
# build tree on its first start: the admin passcode and the user-file key of
# that folder, for the running user only. scripts/run.sh runs it, and so do the
# road tests, so that they meet the data folder a fresh clone runs with.
#
#   scripts/first-start.sh DATA_FOLDER
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: first-start.sh DATA_FOLDER" >&2; exit 2; }
secrets="$1/Secrets"
make_secret() {  # name, character set, length
  [ -e "$secrets/$1" ] && return 0
  mkdir -p "$secrets"
  chmod 700 "$secrets"
  (umask 077; { tr -dc "$2" </dev/urandom | head -c "$3" || true; echo; } >"$secrets/$1")
  echo "first-start.sh: made $secrets/$1 (read it with: cat $secrets/$1)"
}
make_secret AdminPasscode 0-9 8
make_secret UserFileKey A-Za-z0-9 41
