#!/usr/bin/env bash
# Builds the suite with ThreadSanitizer into build-tsan/ and runs every test
# program there, the screens headless. Any report fails the run.
# Usage: scripts/tsan.sh [gtest filter, default: every test of those programs]
# The build is heavy: it runs niced on four jobs (STRIVEL_TSAN_JOBS to change).
# Each program runs whole in a network namespace of its own, four at a time;
# the output of a failed one is in build-tsan/tsan-logs/<program>.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build-tsan
jobs=${STRIVEL_TSAN_JOBS:-4}
filter=${1:-*}

"$top/scripts/deps.sh"
if [ ! -f "$out/build.ninja" ]; then
  echo "tsan.sh: configuring $out"
  mkdir -p "$out"
  cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" \
    -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >"$out/configure.log" 2>&1 </dev/null ||
    { cat "$out/configure.log" >&2; exit 1; }
fi

# Every test program of the suite, the operator program's screens and
# document among them (STRIVEL_TSAN_TARGETS names fewer); their modules come
# with them. The build files are brought up to date first, so that programs
# added since the last build are among them.
nice cmake --build "$out" --target build.ninja >"$out/regenerate.log" 2>&1 ||
  { cat "$out/regenerate.log" >&2; exit 1; }
targets=${STRIVEL_TSAN_TARGETS:-}
[ -n "$targets" ] || targets=$(ninja -C "$out" -t targets all |
  sed -nE 's#^bin/([A-Za-z0-9]+_[A-Za-z0-9_]*_test): .*#\1#p' | sort -u)
if [ -z "$targets" ]; then
  echo "tsan.sh: no test programs found in $out" >&2
  exit 1
fi
echo "tsan.sh: building $(echo "$targets" | wc -w) test programs in $out ($jobs jobs)"
# shellcheck disable=SC2086
nice cmake --build "$out" -j"$jobs" --target $targets

# Every report counts: a program with one fails. The suppressions name only
# code that is not ours, each with its reason in scripts/tsan.supp (the
# lock-free queue orders its slots with fences, which ThreadSanitizer does not
# model; -Wno-tsan above silences the same note at compile time). Qt is not
# built with the sanitizer: its own threads hand memory over under locks the
# tool cannot see, so what Qt's code allocates and frees among its threads is
# not judged (ignore_noninstrumented_modules); every access of our code still is.
# die_after_fork=0: Qt starts a QProcess's child in the parent's memory
# until it runs its program, so the sanitizer's mark for a child forked with
# threads can land in the parent, which was then refused its next thread
# (Dialogs_MessageBoxes_test, about one run in two, after its second
# program's box closed). Our own code starts programs with posix_spawn and
# makes no thread in a forked child.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 die_after_fork=0 suppressions=$top/scripts/tsan.supp ${TSAN_OPTIONS:-}"
# The programs with screens or a document run headless, as under ctest.
export QT_QPA_PLATFORM=offscreen
logs=$out/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
cd "$out/bin"
# The roads run as a unit of their own, as ctest starts them
# (tests/roads/CMakeLists.txt): the operator program chooses its mode by the
# programs it sees running, which must be its road's only.
# A program that the sanitizer ends because it could not map memory of its
# own (a shadow range it computed far beyond the address space, seen now and
# then in programs that pass when run again) is run once more, and says so;
# a second such end, like any report, fails it.
run_one() {
  local launcher=own-network.sh start=$SECONDS try
  case $1 in Road_*) launcher=own-unit.sh ;; esac
  for try in 1 2; do
    if "$top/scripts/$launcher" "./$1" --gtest_filter="$2" >"$logs/$1.log" 2>&1; then
      echo "tsan.sh: $1 clean ($((SECONDS - start)) s)"
      rm -f "$logs/$1.log"
      return
    fi
    local rc=$?
    if [ "$try" = 1 ] && grep -q "ThreadSanitizer failed to allocate" "$logs/$1.log" &&
       ! grep -q "WARNING: ThreadSanitizer" "$logs/$1.log"; then
      echo "tsan.sh: $1: the sanitizer could not map its own memory ($(grep -m1 -o 'failed to allocate [^(]*' "$logs/$1.log")); run again"
      mv "$logs/$1.log" "$logs/$1.first-try"
      continue
    fi
    echo "tsan.sh: $1 FAILED (exit $rc, $((SECONDS - start)) s, see $logs/$1.log)"
    return
  done
}
export -f run_one
export top logs
printf "%s\n" $targets | xargs -P "${STRIVEL_TSAN_TEST_JOBS:-4}" -I{} bash -c 'run_one "$@"' _ {} "$filter"
if ls "$logs"/*.log >/dev/null 2>&1; then
  echo "tsan.sh: reports or failures in: $(cd "$logs" && ls | tr '\n' ' ')" >&2
  exit 1
fi
echo "tsan.sh: every program ran clean"
