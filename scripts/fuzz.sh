#!/usr/bin/env bash
# Fuzzes the command-frame cutter with libFuzzer and AddressSanitizer.
# Usage: scripts/fuzz.sh [seconds, default 60] [build folder, default build/fuzz]
# New inputs go to <build folder>/corpus; the stored corpus is only read.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out=${2:-$top/build/fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found (apt-get install clang); nothing fuzzed" >&2
  exit 0
fi

mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I"$top" \
  "$top/Shared/Cmd/CmdBase.cpp" "$top/Shared/Cmd/CommandFrame.cpp" \
  "$top/Shared/fuzz/FrameCutterFuzz.cpp" -o "$out/FrameCutterFuzz"

"$out/FrameCutterFuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  "$out/corpus" "$top/Shared/fuzz/corpus"
