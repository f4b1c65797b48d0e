#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
cd "$top/build"
jobs=$(( $(nproc) * 2 ))
ctest --output-on-failure --parallel "$jobs" --timeout 300 "$@"
