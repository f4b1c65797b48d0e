#!/usr/bin/env bash
# Checks the Debian package in a fresh Debian 12 root made with mmdebstrap:
# it installs with apt, systemd accepts its unit (and rates it at most 4.0),
# the strivel user and group exist, and the logic host, started from the
# installed program folder as the strivel user, judges the strokes of the
# emulated acquisition box. Needs root and a Debian mirror; takes minutes, so
# it is not part of the test suite.
#
#   scripts/check-package.sh [path/to/strivel_<version>_amd64.deb]
#
# (default: the package in build/, made by scripts/package.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
self="$top/scripts/check-package.sh"

say() { echo "check-package.sh: $*"; }
fail() { echo "check-package.sh: FAILED: $*" >&2; exit 1; }

# The checks, run by mmdebstrap on the finished root ($2).
inside() {
  local deb=$1 root=$2 tools="$top/build/bin"
  say "installing $(basename "$deb") with apt"
  cp "$deb" "$root/tmp/"
  chroot "$root" apt-get update -qq || fail "apt-get update failed in the root"
  chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y "/tmp/$(basename "$deb")" ||
    fail "apt could not install the package"

  local unit=/lib/systemd/system/strivel-logic.service
  chroot "$root" systemd-analyze verify "$unit" || fail "systemd-analyze verify refused the unit"
  chroot "$root" systemd-analyze security --offline=yes --threshold=40 "$unit" | tail -n 1 ||
    fail "the unit's exposure is above 4.0"
  chroot "$root" id strivel | grep -q dialout || fail "the strivel user is not in dialout"
  [ "$(chroot "$root" stat -c %U:%G /var/lib/strivel)" = strivel:strivel ] || fail "the data folder is not strivel's"
  [ -x "$root/opt/strivel/bin/StrivelService" ] || fail "no StrivelService in the program folder"
  [ "$(chroot "$root" stat -c %U:%G:%a /etc/strivel/UpdatePublicKey)" = root:root:644 ] || fail "the update key is not root's alone"

  say "running the installed logic on the box emulator"
  # The emulator and the watcher are test tooling, not installed: they come
  # from the build and use the installed libraries.
  mkdir -p "$root/tmp/tools"
  cp "$tools/StrivelBoxEmulator" "$tools/StrivelCurveWatch" "$root/tmp/tools/"
  cat >"$root/tmp/tools/run.sh" <<'EOF'
#!/bin/sh
set -eu
export LD_LIBRARY_PATH=/opt/strivel/bin
export STRIVEL_DATA_DIR=/var/lib/strivel STRIVEL_RUNTIME_DIR=/run/strivel
install -d -o strivel -g strivel -m 0750 /run/strivel
printf 'NewHardware,2\r\n' >>/var/lib/strivel/StrivelServer.svs
chown strivel:strivel /var/lib/strivel/StrivelServer.svs
as_strivel="setpriv --reuid strivel --regid strivel --init-groups --"
$as_strivel /tmp/tools/StrivelBoxEmulator --port-file /run/strivel/box-port >/dev/null &
box=$!
for _ in $(seq 100); do [ -s /run/strivel/box-port ] && break; sleep 0.1; done
STRIVEL_DAQ_PORT=$(cat /run/strivel/box-port) $as_strivel /opt/strivel/bin/StrivelService 2>/tmp/logic.log &
logic=$!
timeout 120 $as_strivel /tmp/tools/StrivelCurveWatch --wait 30 --count 12 >/tmp/curves.txt || true
kill -TERM "$logic" 2>/dev/null || true; wait "$logic" || true
kill -TERM "$box" 2>/dev/null || true; wait "$box" || true
cat /tmp/curves.txt
EOF
  chmod +x "$root/tmp/tools/run.sh"
  # A network namespace of its own, so the check never meets a logic on this
  # machine, and pseudo-terminals of its own for the emulated box.
  unshare --net --mount sh -c 'ip link set lo up &&
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$1/dev/pts" &&
    mount --bind "$1/dev/pts/ptmx" "$1/dev/ptmx" &&
    exec chroot "$1" /tmp/tools/run.sh' check "$root" ||
    fail "the logic run failed"
  grep -Eq 'pass|FAIL' "$root/tmp/curves.txt" || {
    tail -n 20 "$root/tmp/logic.log" >&2
    fail "the logic judged no stroke"
  }
  say "the installed logic judged $(grep -Ec 'pass|FAIL' "$root/tmp/curves.txt") strokes"
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit
fi

[ "$(id -u)" -eq 0 ] || fail "run it as root (mmdebstrap, chroot and unshare need it)"
deb=${1:-$(ls "$top"/build/strivel_*_amd64.deb 2>/dev/null | tail -n 1)}
[ -f "$deb" ] || fail "no package; make one with scripts/package.sh"
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
"$top/scripts/deps.sh" mmdebstrap
say "making a fresh Debian 12 root (mmdebstrap, a few minutes)"
# The root lives only while the hook runs; /dev/null keeps no image of it.
mmdebstrap --include=systemd,udev \
  --customize-hook="\"$self\" --inside \"$deb\" \"\$1\"" \
  bookworm /dev/null
say "every check passed"
