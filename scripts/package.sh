#!/usr/bin/env bash
# Builds the Debian package build/strivel_<version>_amd64.deb: the program
# folder /opt/strivel/bin, the logic's unit, the box's udev rule, the service
# user's polkit rule and the operator program's desktop entry. Install it with
#   apt install ./build/strivel_<version>_amd64.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# dpkg-shlibdeps (dpkg-dev) and file find the package's library dependencies.
"$top/scripts/deps.sh" dpkg-dev file
"$top/scripts/build.sh"
cd "$top/build"
echo "package.sh: packing (CPack)"
rm -f strivel_*_amd64.deb
if ! cpack -G DEB >cpack.log 2>&1; then
  cat cpack.log >&2
  echo "package.sh: packing failed" >&2
  exit 1
fi
deb=$(ls strivel_*_amd64.deb)
echo "package.sh: $top/build/$deb"
