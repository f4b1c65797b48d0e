#!/usr/bin/env bash
# Runs scripts/deps.sh against fake id, dpkg-query, apt-get and sudo, one case
# per way it may find the machine, and checks what it runs and what it says.
set -uo pipefail
deps=$(cd "$(dirname "$0")/.." && pwd)/deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only these tools and the fakes are on the PATH, so no real sudo is found.
mkdir -p "$work/tools"
for t in bash grep env cat; do ln -s "$(command -v "$t")" "$work/tools/$t"; done
fake() { printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$work/tools/$1"; chmod +x "$work/tools/$1"; }
fake id 'echo "$FAKE_UID"'
fake dpkg-query 'for p in $FAKE_MISSING; do [ "$p" = "${!#}" ] && exit 1; done; echo "install ok installed"'
fake apt-get 'echo "apt-get frontend=${DEBIAN_FRONTEND:-} $*" >>"$FAKE_LOG"
[ "$1" = update ] && exit "$FAKE_UPDATE_RC"; exit "$FAKE_INSTALL_RC"'
# Like the real one, it resets the environment; settings on its command line stay.
sudo_body='echo sudo >>"$FAKE_LOG"; exec env -u DEBIAN_FRONTEND "$@"'

failures=0
# name | uid | sudo there | missing | extra args | update rc | install rc | exit | log has | output has
cases=(
  "all there|0|no|||0|0|0|<none>|"
  "root installs|0|no|cmake g++||0|0|0|apt-get frontend=noninteractive install -y --no-install-recommends cmake g++|installing cmake g++"
  "sudo keeps the frontend|1000|yes|cmake||0|0|0|sudo;apt-get frontend=noninteractive install -y --no-install-recommends cmake|installing cmake"
  "neither root nor sudo|1000|no|cmake xvfb||0|0|1|<none>|apt-get install --no-install-recommends cmake xvfb"
  "install fails|0|no|cmake||0|100|1|apt-get frontend=noninteractive install|installing cmake failed"
  "update fails, lists at hand|0|no|cmake||100|0|0|apt-get frontend=noninteractive install|apt-get update failed"
  "extra packages named|0|no|dpkg-dev|dpkg-dev|0|0|0|install -y --no-install-recommends dpkg-dev|installing dpkg-dev"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name uid has_sudo missing extra update_rc install_rc want_rc want_log want_out <<<"$c"
  rm -f "$work/tools/sudo" "$work/log"
  touch "$work/log"
  [ "$has_sudo" = yes ] && fake sudo "$sudo_body"
  out=$(env -i PATH="$work/tools" FAKE_UID="$uid" FAKE_MISSING="$missing" FAKE_LOG="$work/log" \
    FAKE_UPDATE_RC="$update_rc" FAKE_INSTALL_RC="$install_rc" "$work/tools/bash" "$deps" $extra 2>&1)
  rc=$?
  log=$(cat "$work/log")
  fail() { echo "FAIL [$name]: $1"; echo "  output: $out"; echo "  log: $log"; failures=$((failures + 1)); }
  [ "$rc" -eq "$want_rc" ] || fail "exit $rc, expected $want_rc"
  if [ "$want_log" = "<none>" ]; then
    [ -z "$log" ] || fail "apt-get or sudo ran"
  else
    IFS=';' read -ra parts <<<"$want_log"
    for part in "${parts[@]}"; do grep -qF -- "$part" <<<"$log" || fail "log lacks '$part'"; done
  fi
  if [ -z "$want_out" ]; then
    [ -z "$out" ] || fail "said something"
  else
    grep -qF -- "$want_out" <<<"$out" || fail "output lacks '$want_out'"
  fi
  if [ "$want_rc" -ne 0 ]; then
    [ "$(grep -c '^deps.sh: .*fail' <<<"$out")" -le 1 ] || fail "more than one failure line"
  fi
done
[ "$failures" -eq 0 ] && echo "deps.sh: every case passed"
exit $((failures > 0))
