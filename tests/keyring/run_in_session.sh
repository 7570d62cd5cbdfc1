#!/bin/sh
# Runs the given command inside a private session bus with an unlocked gnome-keyring whose
# keyrings live in a temporary home directory (an empty login password is fed on stdin).
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
dbus-run-session -- sh -c '
  printf "\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon forks; wait until it owns the service name (at most ten seconds).
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then echo "gnome-keyring did not start" >&2; exit 1; fi
    sleep 0.1
  done
  "$@"
' run-in-session "$@"
