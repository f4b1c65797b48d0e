#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole unit on the emulated
# acquisition box: the box emulator on a pseudo-terminal, the logic in its
# service host (TCP 65259 and the local link) and the operator program Strivel
# on the display. Without a display ($DISPLAY empty) the operator program runs
# under Xvfb and a picture of its screen is saved every few seconds in the run
# folder (build/run/screen.png). Ctrl-C stops everything.
#
#   --shots N   with Xvfb: stop after N pictures (README pictures, checks)
#   --watch     also print every judged curve on the terminal
# Options for the emulated box go after "--", e.g.
#   ./scripts/run.sh -- --bad-every 5 --bad-kinds low,high,shift
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
bin="$top/build/bin"

emulator_args=()
shots=0
watch=0
while [ $# -gt 0 ]; do
  case "$1" in
    --shots) shots="$2"; shift 2 ;;
    --watch) watch=1; shift ;;
    --) shift; emulator_args=("$@"); break ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
run_dir="$top/build/run"
mkdir -p "$run_dir"

export STRIVEL_DATA_DIR="${STRIVEL_DATA_DIR:-$top/build/run-data}"
export STRIVEL_RUNTIME_DIR="${STRIVEL_RUNTIME_DIR:-$top/build/run-runtime}"
mkdir -p "$STRIVEL_DATA_DIR" "$STRIVEL_RUNTIME_DIR"
chmod 700 "$STRIVEL_RUNTIME_DIR"

# What the package makes on an installed unit, made here on the first start:
# the admin passcode and the user-file key of this data folder, for this user
# only. Files made from here on are shared with the group, as on a unit.
umask 007
"$top/scripts/first-start.sh" "$STRIVEL_DATA_DIR"

# The logic drives the acquisition box only when the settings name it.
settings="$STRIVEL_DATA_DIR/StrivelServer.svs"
if ! grep -q '^NewHardware,' "$settings" 2>/dev/null; then
  printf 'NewHardware,2\r\n' >> "$settings"
fi

pids=()
# Asks a process to end and waits for it, at most 10 s, then kills it.
stop_process() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  trap - EXIT INT TERM
  # The operator program goes first, the watcher and the logic before the box they talk to.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_process "${pids[i]}"; done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port_file="$STRIVEL_RUNTIME_DIR/box-port"
rm -f "$port_file"
"$bin/StrivelBoxEmulator" --port-file "$port_file" "${emulator_args[@]}" >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
[ -s "$port_file" ] || { echo "the box emulator did not start" >&2; exit 1; }
export STRIVEL_DAQ_PORT="$(cat "$port_file")"

# The host's own unit mode (1) stands unless the settings file names one.
unit_mode=$(sed -n 's/^UnitMode,\([0-9]*\).*/\1/p' "$settings" | tail -n 1)
echo "Strivel logic: unit mode ${unit_mode:-1} | data $STRIVEL_DATA_DIR | runtime $STRIVEL_RUNTIME_DIR" \
  "| ports TCP 65259, UDP 65258, local link IPC_Server | box $STRIVEL_DAQ_PORT | Ctrl-C stops"
"$bin/StrivelService" &
pids+=($!)
if [ "$watch" = 1 ]; then
  # A station on TCP: the local link is the operator program's.
  "$bin/StrivelCurveWatch" --wait 30 --tcp 65259 &
  pids+=($!)
fi

if [ -z "${DISPLAY:-}" ]; then
  # A free display number for the virtual screen of the touch panel's size.
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 800x480x24 -nolisten tcp >"$run_dir/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  echo "No display: the operator program runs under Xvfb on $DISPLAY; its screen is saved every 5 s as $run_dir/screen.png"
  "$bin/Strivel" &
  pids+=($!)
  strivel_pid=$!
  taken=0
  while kill -0 "$strivel_pid" 2>/dev/null; do
    # In the background, so that Ctrl-C and SIGTERM are answered at once.
    sleep 5 &
    wait $! || true
    "$bin/StrivelScreenShot" "$run_dir/screen.png" || true
    taken=$((taken + 1))
    if [ "$shots" -gt 0 ] && [ "$taken" -ge "$shots" ]; then break; fi
  done
else
  "$bin/Strivel" &
  pids+=($!)
  wait "$!" || true
fi
