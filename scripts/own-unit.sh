#!/bin/sh
# Runs a command as a unit of its own: a network namespace that holds only a
# loopback (up), as own-network.sh gives, and a process-id namespace with its
# own /proc, so that the operator program counts only the logic and the
# operator programs of this command (it decides between operator mode and
# viewer mode by the programs it sees running). ctest starts the road test
# programs through it where such namespaces can be made. Everything the
# command started ends with it.
#
#   own-unit.sh COMMAND [ARGS...]   run COMMAND in its own namespaces
#   own-unit.sh --check             exit 0 when the namespaces can be made here
set -eu

if [ "$(id -u)" -eq 0 ]; then
  namespaces="--net --pid --fork --kill-child --mount-proc"
else
  namespaces="--user --map-current-user --net --pid --fork --kill-child --mount-proc"
fi

if [ "${1:-}" = "--check" ]; then
  command -v ip >/dev/null 2>&1 || exit 1
  # shellcheck disable=SC2086  # the options are separate words
  exec unshare $namespaces ip link set lo up 2>/dev/null
fi

# shellcheck disable=SC2086,SC2016  # separate words; the inner "$@" is the inner shell's
exec unshare $namespaces sh -c 'ip link set lo up && exec "$@"' own-unit "$@"
