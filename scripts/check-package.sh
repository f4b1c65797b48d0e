#!/usr/bin/env bash
# Checks the Debian package: lintian finds no error in it, and in a fresh
# Debian 12 root made with mmdebstrap it installs with apt, systemd accepts its
# unit (and rates it at most 4.0), the strivel user and group exist, the
# installation's secrets are made for the group only (and the installation
# says where they are), the runtime folder /run/strivel is root:strivel 2770
# (made by the installation and by its tmpfiles.d entry at a boot) and a
# reconfigure keeps the data folder's mode. Then the unit is walked as its
# operator does: the logic host, started from the installed program folder as
# the strivel user, judges the strokes of the emulated acquisition box; an
# operator, a user of his own group who is in strivel as a further group,
# hears the judged strokes on the local link, takes and sees locks in the
# runtime folder with the service's user, and, with a USB stick put in, walks
# the installed operator program's screens by touch under Xvfb (the road test
# UnitWalk, run on the installation): it connects and shows passing strokes,
# makes the built-in users in the data folder, admin logs in with the
# installation's passcode, barcode options are saved and found again after a
# restart, "Manage Auto Logs" lists the day's log set, a calibration report is
# written and listed by About and the USB menu, and nothing is written into
# the program folder; then a log set is logged by hand from the log pane,
# opened and stepped (the road test OperatorRoads' log pane). The pictures go
# to build/check-package/. Needs root and a Debian mirror; takes minutes, so it
# is not part of the test suite.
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
  chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y "/tmp/$(basename "$deb")" \
    >"$root/tmp/install.log" 2>&1 || {
    cat "$root/tmp/install.log" >&2
    fail "apt could not install the package"
  }
  grep -q "^strivel: made AdminPasscode UserFileKey in /var/lib/strivel/Secrets" "$root/tmp/install.log" ||
    fail "the installation did not say where its secrets are"

  local unit=/lib/systemd/system/strivel-logic.service
  chroot "$root" systemd-analyze verify "$unit" || fail "systemd-analyze verify refused the unit"
  chroot "$root" systemd-analyze security --offline=yes --threshold=40 "$unit" | tail -n 1 ||
    fail "the unit's exposure is above 4.0"
  chroot "$root" id strivel | grep -q dialout || fail "the strivel user is not in dialout"
  [ "$(chroot "$root" stat -c %U:%G /var/lib/strivel)" = strivel:strivel ] || fail "the data folder is not strivel's"
  [ -x "$root/opt/strivel/bin/StrivelService" ] || fail "no StrivelService in the program folder"
  [ "$(chroot "$root" stat -c %U:%G:%a /etc/strivel/UpdatePublicKey)" = root:root:644 ] || fail "the update key is not root's alone"
  [ -s "$root/opt/strivel/bin/axisUnits.csv" ] || fail "no axis units table in the program folder"
  [ -s "$root/usr/share/doc/strivel/copyright" ] || fail "no copyright file"
  # Made by the installation and at every boot (tmpfiles.d), not by the
  # service: the operators' programs make their lock files there. Others may
  # not even look in.
  [ "$(chroot "$root" stat -c %U:%G:%a /run/strivel)" = root:strivel:2770 ] ||
    fail "the installation made no runtime folder /run/strivel root:strivel 2770"
  rm -rf "$root/run/strivel"
  chroot "$root" systemd-tmpfiles --create /usr/lib/tmpfiles.d/strivel.conf ||
    fail "systemd-tmpfiles refused the package's tmpfiles.d entry"
  [ "$(chroot "$root" stat -c %U:%G:%a /run/strivel)" = root:strivel:2770 ] ||
    fail "a boot makes no runtime folder /run/strivel root:strivel 2770"

  say "the installation's secrets"
  local secret
  for secret in AdminPasscode UserFileKey; do
    [ "$(chroot "$root" stat -c %U:%G:%a "/var/lib/strivel/Secrets/$secret")" = root:strivel:640 ] ||
      fail "$secret is not root:strivel 0640"
  done
  # The set-group-id bit comes from the data folder.
  case "$(chroot "$root" stat -c %U:%G:%a /var/lib/strivel/Secrets)" in
    root:strivel:750 | root:strivel:2750) ;;
    *) fail "Secrets/ is not root:strivel 0750" ;;
  esac
  local passcode
  passcode=$(cat "$root/var/lib/strivel/Secrets/AdminPasscode")
  [ ${#passcode} -ge 6 ] || fail "the admin passcode is too short"
  say "a reconfigure keeps the data folder's mode and the secrets"
  chroot "$root" chmod 2750 /var/lib/strivel
  chroot "$root" /var/lib/dpkg/info/strivel.postinst configure 1.0 >/dev/null ||
    fail "postinst configure failed"
  [ "$(chroot "$root" stat -c %a /var/lib/strivel)" = 2750 ] || fail "postinst reset the data folder's mode"
  [ "$(cat "$root/var/lib/strivel/Secrets/AdminPasscode")" = "$passcode" ] || fail "postinst replaced the passcode"
  chroot "$root" chmod 2770 /var/lib/strivel

  say "an operator: own primary group, strivel as a further group"
  chroot "$root" adduser --quiet --disabled-password --gecos "" op >/dev/null
  chroot "$root" adduser --quiet op strivel >/dev/null
  [ "$(chroot "$root" id -gn op)" = op ] || fail "the operator's primary group is not his own"

  say "running the installed logic on the box emulator"
  # The emulator and the watcher are test tooling, not installed: they come
  # from the build and use the installed libraries.
  mkdir -p "$root/tmp/tools"
  cp "$tools/StrivelBoxEmulator" "$tools/StrivelCurveWatch" "$tools/StrivelLock" "$tools/StrivelScreenShot" \
    "$tools/Road_UnitWalk_test" "$tools/Road_OperatorRoads_test" "$root/tmp/tools/"
  cat >"$root/tmp/tools/run.sh" <<'EOF'
#!/bin/sh
set -eu
export LD_LIBRARY_PATH=/opt/strivel/bin
export STRIVEL_DATA_DIR=/var/lib/strivel STRIVEL_RUNTIME_DIR=/run/strivel
printf 'NewHardware,2\r\n' >>/var/lib/strivel/StrivelServer.svs
chown strivel:strivel /var/lib/strivel/StrivelServer.svs
as_strivel="setpriv --reuid strivel --regid strivel --init-groups --"
# The walk's calibration asks the box for strokes of other forces through
# /tmp/walk/box-peak (the operator's folder of the walk, made below).
$as_strivel /tmp/tools/StrivelBoxEmulator --port-file /run/strivel/box-port --peak-file /tmp/walk/box-peak >/dev/null &
box=$!
for _ in $(seq 100); do [ -s /run/strivel/box-port ] && break; sleep 0.1; done
STRIVEL_DAQ_PORT=$(cat /run/strivel/box-port) $as_strivel /opt/strivel/bin/StrivelService 2>/tmp/logic.log &
logic=$!
# The operator, as he logs in: his own groups, no environment of ours. The
# data and runtime folders are found by the rule of the installed programs.
as_op="setpriv --reuid op --regid op --init-groups -- env -i HOME=/home/op PATH=/usr/bin:/bin"
# The test tools are no part of the package: they find its libraries by path.
as_op_tool="$as_op LD_LIBRARY_PATH=/opt/strivel/bin"
timeout 120 $as_op_tool /tmp/tools/StrivelCurveWatch --wait 30 --count 12 >/tmp/curves.txt || true

# Locks in the runtime folder, between the service's user and the operator:
# each sees the other's and cannot take it meanwhile (the logic's own
# instance lock as well). A line per check in /tmp/locks.txt.
lock_pair() {  # holder, other, what
  rm -f /tmp/lock-in
  mkfifo /tmp/lock-in
  : >/tmp/lock-out
  $1 /tmp/tools/StrivelLock hold CheckPackageLock </tmp/lock-in >/tmp/lock-out 2>&1 &
  holder=$!
  exec 3>/tmp/lock-in
  for _ in $(seq 100); do [ -s /tmp/lock-out ] && break; sleep 0.1; done
  echo "$3: holder $(cat /tmp/lock-out)" >>/tmp/locks.txt
  $2 /tmp/tools/StrivelLock probe CheckPackageLock && seen=seen || seen="not seen"
  echo "$3: probe $seen" >>/tmp/locks.txt
  echo "$3: take $($2 /tmp/tools/StrivelLock hold CheckPackageLock </dev/null)" >>/tmp/locks.txt
  exec 3>&-
  wait "$holder" || true
  echo "$3: after $($2 /tmp/tools/StrivelLock hold CheckPackageLock </dev/null)" >>/tmp/locks.txt
}
: >/tmp/locks.txt
lock_pair "$as_op_tool" "$as_strivel" "operator holds"
lock_pair "$as_strivel" "$as_op_tool" "service holds"
$as_op_tool /tmp/tools/StrivelLock probe StrivelLogic && seen=seen || seen="not seen"
echo "the logic's instance lock: $seen" >>/tmp/locks.txt

# A USB stick as the unit sees one, put in by root: a small memory file
# system named after a block device whose removable flag reads 1 here.
disk=$(for flag in /sys/block/loop*/removable; do [ "$(cat "$flag")" = 0 ] && basename "$(dirname "$flag")" && break; done)
mkdir -p /media/stick
mount -t tmpfs -o size=16m,mode=0777 "/dev/$disk" /media/stick
echo 1 >/tmp/removable
mount --bind /tmp/removable "/sys/block/$disk/removable"

# The operator's walk through the screens, by touch on a screen of his own
# (the road test that walks a build tree's unit, here on the installed one).
touch /tmp/before-operator
install -d -o op -g op /tmp/walk
$as_op_tool TMPDIR=/tmp/walk STRIVEL_ROAD_INSTALLED=/opt/strivel/bin STRIVEL_ROAD_DRIVE=/media/stick \
  STRIVEL_ROAD_BOX_PEAK=/tmp/walk/box-peak /tmp/tools/Road_UnitWalk_test >/tmp/walk.log 2>&1 && echo 0 >/tmp/walk.rc || echo $? >/tmp/walk.rc
# The log pane from the main menu: a set logged by hand, then opened and
# stepped, which holds the set's in-use lock in the runtime folder.
$as_op_tool TMPDIR=/tmp/walk STRIVEL_ROAD_INSTALLED=/opt/strivel/bin /tmp/tools/Road_OperatorRoads_test \
  --gtest_filter=OperatorRoad.TheLogPaneFromTheMenuLogsOpensAndStepsALogSet >/tmp/logpane.log 2>&1 &&
  echo 0 >/tmp/logpane.rc || echo $? >/tmp/logpane.rc

kill -TERM "$logic" 2>/dev/null || true; wait "$logic" || true
kill -TERM "$box" 2>/dev/null || true; wait "$box" || true
cat /tmp/curves.txt
EOF
  chmod +x "$root/tmp/tools/run.sh"
  # A network namespace of its own, so the check never meets a logic on this
  # machine, pseudo-terminals of its own for the emulated box, and processes of
  # its own: the operator program tells a unit from a viewer by the processes
  # it sees.
  unshare --net --mount --pid --fork sh -c 'ip link set lo up &&
    mount -t proc proc "$1/proc" &&
    mount -t sysfs sysfs "$1/sys" &&
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$1/dev/pts" &&
    mount --bind "$1/dev/pts/ptmx" "$1/dev/ptmx" &&
    exec chroot "$1" /tmp/tools/run.sh' check "$root" ||
    fail "the logic run failed"
  grep -Eq 'pass|FAIL' "$root/tmp/curves.txt" || {
    tail -n 20 "$root/tmp/logic.log" >&2
    fail "the logic judged no stroke"
  }
  say "the operator heard $(grep -Ec 'pass|FAIL' "$root/tmp/curves.txt") judged strokes on the local link"
  local expected
  expected=$(printf '%s\n' "operator holds: holder held" "operator holds: probe seen" "operator holds: take in use" \
    "operator holds: after held" "service holds: holder held" "service holds: probe seen" \
    "service holds: take in use" "service holds: after held" "the logic's instance lock: seen")
  if [ "$(cat "$root/tmp/locks.txt")" != "$expected" ]; then
    sed 's/^/  /' "$root/tmp/locks.txt" >&2
    fail "the operator and the service do not share their locks in /run/strivel"
  fi
  say "the operator and the service take and see each other's locks in /run/strivel"
  # Each test of the walk kept its unit's folder (pictures, the program's log), in the order they ran.
  local pictures="$top/build/check-package" walked=() folder n=0
  mapfile -t walked < <(sed -n 's/^The unit.s folder is kept: "\(.*\)"$/\1/p' "$root/tmp/walk.log")
  rm -rf "$pictures"
  for folder in "${walked[@]}"; do
    n=$((n + 1))
    mkdir -p "$pictures/$n"
    cp "$root$folder"/*.png "$pictures/$n/" 2>/dev/null || true
  done
  say "the operator's screens on the walk: $pictures/<test>/"
  if [ "$(cat "$root/tmp/walk.rc")" != 0 ]; then
    sed -n '/Failure/,/^\[/p' "$root/tmp/walk.log" | grep -v "^QStandardPaths" | head -n 80 >&2
    fail "the operator's walk through the screens failed (its log: $root/tmp/walk.log)"
  fi
  grep -E "^\[ +(OK|SKIPPED) +\]" "$root/tmp/walk.log" | sed 's/^/  /'
  grep -q "SKIPPED" "$root/tmp/walk.log" && fail "a step of the walk was skipped"
  [ ${#walked[@]} -gt 0 ] || fail "the walk kept no unit folder"
  # The log pane's unit folder: its pictures, and its log on a failure.
  folder=$(sed -n 's/^The unit.s folder is kept: "\(.*\)"$/\1/p' "$root/tmp/logpane.log" | tail -n 1)
  if [ -n "$folder" ]; then
    mkdir -p "$pictures/log-pane"
    cp "$root$folder"/*.png "$pictures/log-pane/" 2>/dev/null || true
  fi
  if [ "$(cat "$root/tmp/logpane.rc")" != 0 ]; then
    sed -n '/Failure/,/^\[/p' "$root/tmp/logpane.log" | grep -v "^QStandardPaths" | head -n 80 >&2
    fail "the operator could not open and step a log set (its log: $root/tmp/logpane.log)"
  fi
  grep -E "^\[ +OK +\]" "$root/tmp/logpane.log" | sed 's/^/  /'
  local logs=()
  for folder in "${walked[@]}"; do logs+=("$root$folder/program.log"); done
  # A drive without a user file leaves nobody logged in: that refusal is the unit's rule.
  if grep -hE "refused|cannot be used|not written|No such file" "${logs[@]}" | grep -v "Drive login refused" >&2; then
    fail "the operator program was refused or could not write"
  fi
  grep -q "peer of another user refused" "$root/tmp/logic.log" && fail "the logic refused the operator"
  local users=/var/lib/strivel/Users
  [ "$(chroot "$root" stat -c %U:%G "$users/admin.svu")" = op:strivel ] ||
    fail "the operator program made no admin user in the data folder"
  [ -s "$root$users/default.svu" ] || fail "no default user"
  grep -q "User admin recreated with the installation's passcode" "${logs[0]}" ||
    fail "admin was not made with the installation's passcode"
  local written
  written=$(chroot "$root" find /opt/strivel -newer /tmp/before-operator)
  [ -z "$written" ] || fail "the operator program wrote into the program folder: $written"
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
"$top/scripts/deps.sh" mmdebstrap lintian
say "lintian"
# Errors fail the check; warnings are shown (the package's overrides say why
# those that cannot apply are left).
lintian --fail-on error "$deb" || fail "lintian found errors"
say "making a fresh Debian 12 root (mmdebstrap, a few minutes)"
# The root lives only while the hook runs; /dev/null keeps no image of it.
mmdebstrap --include=systemd,udev,xvfb,xauth,libxtst6 \
  --customize-hook="\"$self\" --inside \"$deb\" \"\$1\"" \
  bookworm /dev/null
say "every check passed"
