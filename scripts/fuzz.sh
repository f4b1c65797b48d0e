#!/usr/bin/env bash
# Fuzzes every decoder of outside bytes with libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer (clang; the normal build never needs it).
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Builds into build-fuzz/ (niced, STRIVEL_FUZZ_JOBS jobs, default 4) and runs
# the targets STRIVEL_FUZZ_PARALLEL at a time (default 4). New inputs go to
# build-fuzz/corpus/<target>; the stored seeds are only read. A finding is
# kept in build-fuzz/findings/ and fails the run; the figures of every target
# are in build-fuzz/fuzz-logs/<target>.log and summed up at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
out=$top/build-fuzz
jobs=${STRIVEL_FUZZ_JOBS:-4}
parallel=${STRIVEL_FUZZ_PARALLEL:-4}
all_targets=(FrameCutterFuzz RecordFuzz CurveRecordFuzz BoxFrameFuzz DiscoveryFuzz SettingsTextFuzz RecordFileFuzz
             LogSetIndexFuzz PartFileFuzz DefaultsArchiveFuzz PackerZipFuzz SRecordFuzz
             CaptureFileFuzz ProjectFileFuzz UserFileFuzz LanguageFileFuzz CalibrationInfoFuzz AxisUnitsFuzz
             LogDumpFilesFuzz LogViewerFuzz HPXLinkFuzz SerialRelayFuzz WatchdogLinkFuzz UpdateManifestFuzz
             FileUpdatesFuzz InstallerArchiveFuzz RemoteUnitsFuzz RemoteBridgeFuzz RecordsImportFuzz
             GenericRepliesFuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found; install it with: scripts/deps.sh clang" >&2
  exit 1
fi

if [ ! -f "$out/build.ninja" ]; then
  echo "fuzz.sh: configuring $out (clang, ASan, UBSan, libFuzzer)"
  mkdir -p "$out"
  CC=clang CXX=clang++ cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRIVEL_FUZZ=ON \
    >"$out/configure.log" 2>&1 </dev/null || { cat "$out/configure.log" >&2; exit 1; }
fi
echo "fuzz.sh: building ${targets[*]} ($jobs jobs)"
nice cmake --build "$out" -j"$jobs" --target "${targets[@]}" Packer

corpus_of() {
  case $1 in
    FrameCutterFuzz) echo "$top/Shared/fuzz/corpus" ;;
    SRecordFuzz) echo "$top/Modules/AutoMaker/fuzz/corpus" ;;
    *) echo "$top/fuzz/corpus/$1" ;;
  esac
}
export -f corpus_of
export top out seconds
mkdir -p "$out/findings" "$out/fuzz-logs"
run_one() {
  local t=$1
  mkdir -p "$out/corpus/$t"
  # A time-out or an out-of-memory is a finding as much as a crash.
  if nice "$out/bin/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -artifact_prefix="$out/findings/$t-" "$out/corpus/$t" "$(corpus_of "$t")" \
       >"$out/fuzz-logs/$t.log" 2>&1; then
    echo "fuzz.sh: $t done"
  else
    echo "fuzz.sh: $t FOUND SOMETHING (see $out/fuzz-logs/$t.log)"
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}

echo
printf '%-22s %12s %8s %8s %9s\n' target execs cov ft findings
status=0
for t in "${targets[@]}"; do
  log=$out/fuzz-logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1 || true)
  cov=$(grep -ao 'cov: [0-9]*' "$log" 2>/dev/null | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -ao 'ft: [0-9]*' "$log" 2>/dev/null | tail -1 | cut -d' ' -f2 || true)
  found=$(find "$out/findings" -name "$t-*" -type f | wc -l)
  [ "$found" -gt 0 ] && status=1
  printf '%-22s %12s %8s %8s %9s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
done
exit $status
