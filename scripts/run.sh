#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system on the emulated
# acquisition box: the box emulator on a pseudo-terminal, the logic in its
# service host (TCP 65259 and the local link), and a watcher on the local link
# that prints every judged curve. Ctrl-C stops everything.
#
# Options for the emulated box go after "--", e.g.
#   ./scripts/run.sh -- --bad-every 5 --bad-kinds low,high,shift
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
bin="$top/build/bin"

emulator_args=()
if [ "${1:-}" = "--" ]; then shift; emulator_args=("$@"); fi

export STRIVEL_DATA_DIR="${STRIVEL_DATA_DIR:-$top/build/run-data}"
export STRIVEL_RUNTIME_DIR="${STRIVEL_RUNTIME_DIR:-$top/build/run-runtime}"
mkdir -p "$STRIVEL_DATA_DIR" "$STRIVEL_RUNTIME_DIR"
chmod 700 "$STRIVEL_RUNTIME_DIR"

# The logic drives the acquisition box only when the settings name it.
settings="$STRIVEL_DATA_DIR/StrivelServer.svs"
if ! grep -q '^NewHardware,' "$settings" 2>/dev/null; then
  printf 'NewHardware,2\r\n' >> "$settings"
fi

pids=()
cleanup() {
  # The watcher and the logic go before the box they talk to.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT INT TERM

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
"$bin/StrivelCurveWatch" --wait 30 &
pids+=($!)
wait "${pids[1]}"
