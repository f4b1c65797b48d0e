#!/bin/sh
# Runs every benchmark program of the build once, one after the other, so
# that the table of figures comes from one run on one machine: each pinned to
# the same cores (niced), in a network namespace of its own where one can be
# made, the screens offscreen. Each program's output goes to FOLDER/NAME.txt;
# FOLDER/machine.txt holds the processor, the cores used and the load before
# and after.
#
#   scripts/bench.sh [FOLDER]   default build/bench-run
#
# STRIVEL_BENCH_CPUS picks the cores (default: the machine's last two, or
# all of them on a machine of fewer than four); STRIVEL_BENCH_ONLY a
# space-separated list of programs to run instead of all.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
out="${1:-$root/build/bench-run}"
mkdir -p "$out"

if [ -z "${STRIVEL_BENCH_CPUS:-}" ]; then
  cores=$(nproc)
  if [ "$cores" -ge 4 ]; then
    STRIVEL_BENCH_CPUS="$((cores - 2)),$((cores - 1))"
  else
    STRIVEL_BENCH_CPUS="0-$((cores - 1))"
  fi
fi

wrap=""
if "$root/scripts/own-network.sh" --check; then wrap="$root/scripts/own-network.sh"; fi

programs="${STRIVEL_BENCH_ONLY:-}"
if [ -z "$programs" ]; then
  for p in "$bin"/*Bench; do [ -x "$p" ] && programs="$programs $(basename "$p")"; done
fi

{
  echo "started: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
  echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
  echo "cores: $(nproc), benchmarks on $STRIVEL_BENCH_CPUS"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
} > "$out/machine.txt"

status=0
for name in $programs; do
  echo "== $name"
  # shellcheck disable=SC2086  # an empty wrapper is no word
  if ! QT_QPA_PLATFORM=offscreen STRIVEL_BENCH_PICTURE="$out/main-screen.png" \
      taskset -c "$STRIVEL_BENCH_CPUS" nice $wrap "$bin/$name" > "$out/$name.txt" 2>&1; then
    echo "$name failed: see $out/$name.txt" >&2
    status=1
  fi
done

{
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "ended: $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
} >> "$out/machine.txt"
exit $status
