#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system: the logic in its
# service host, listening on TCP 65259 and on the local link, until Ctrl-C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
exec "$top/build/bin/StrivelService" "$@"
