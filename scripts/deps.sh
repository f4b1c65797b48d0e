#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screens need, and
# any further packages named on the command line (scripts/package.sh names the
# packaging tools). Quiet when everything is already there.
#
# Runs apt-get as root, or through sudo when it is there; as neither it names
# the missing packages and stops.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libconcurrentqueue-dev libzip-dev zlib1g-dev nettle-dev libftdi1-dev
  qt6-base-dev fonts-liberation2 fonts-dejavu-core xvfb xauth
  iproute2 poppler-utils
  libxtst-dev
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
  # sudo resets the environment; the setting goes on its command line.
  as_root=(sudo DEBIAN_FRONTEND=noninteractive)
else
  echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
  echo "deps.sh: neither root nor sudo here; as root, run:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
if ! "${as_root[@]}" apt-get update; then
  echo "deps.sh: apt-get update failed (is a Debian mirror reachable?); trying the package lists at hand" >&2
fi
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "deps.sh: installing ${missing[*]} failed (see apt-get above; no network or no Debian mirror?)" >&2
  exit 1
fi
