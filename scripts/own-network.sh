#!/bin/sh
# Runs a command in a network namespace of its own that holds only a loopback
# (up), so a test that takes the logic's fixed ports (TCP 65259, UDP 65258)
# never meets a running logic or another checkout's tests. ctest starts every
# test program through it when the build found that namespaces can be made.
#
#   own-network.sh COMMAND [ARGS...]   run COMMAND in its own namespace
#   own-network.sh --check             exit 0 when a namespace can be made here
#
# As root the namespace is a plain one; as another user it comes with a user
# namespace that maps the user to itself.
set -eu

if [ "$(id -u)" -eq 0 ]; then
  namespaces="--net"
else
  namespaces="--user --map-current-user --net"
fi

if [ "${1:-}" = "--check" ]; then
  command -v ip >/dev/null 2>&1 || exit 1
  # shellcheck disable=SC2086  # the options are separate words
  exec unshare $namespaces ip link set lo up 2>/dev/null
fi

# shellcheck disable=SC2086,SC2016  # separate words; the inner "$@" is the inner shell's
exec unshare $namespaces sh -c 'ip link set lo up && exec "$@"' own-network "$@"
