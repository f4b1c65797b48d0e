#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/ (program folder build/bin/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cd "$top"
if [ ! -f build/build.ninja ]; then
  echo "build.sh: configuring build/ (CMake, Ninja)"
  mkdir -p build
  # The configure log is shown only when it fails; its warnings go to stderr.
  if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 </dev/null; then
    cat build/configure.log >&2
    echo "build.sh: configuring failed" >&2
    exit 1
  fi
  grep -v -e '^--' -e '^$' build/configure.log >&2 || true
fi
echo "build.sh: building build/ ($(nproc) jobs)"
if ! cmake --build build --parallel "$(nproc)"; then
  echo "build.sh: the build failed (errors above)" >&2
  exit 1
fi
