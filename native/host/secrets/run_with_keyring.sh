#!/bin/sh
# Runs a test program inside a private D-Bus session in which a fresh
# gnome-keyring (Secret Service) runs, unlocked with a throwaway password.
# Its keyring files live in a temporary home that is removed afterwards.
# Usage: run_with_keyring.sh <program> [arguments...]
set -eu

home="$(mktemp -d "${TMPDIR:-/tmp}/jb-keyring-XXXXXX")"
trap 'rm -rf "$home"' EXIT INT TERM

status=0
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
  dbus-run-session -- sh -c '
    set -eu
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    # The daemon prints the variables its clients need (none when its
    # control socket sits in the default place under XDG_RUNTIME_DIR).
    keyring_env="$(printf %s throwaway-test-password | gnome-keyring-daemon --unlock --components=secrets)"
    if [ -n "$keyring_env" ]; then eval "export $keyring_env"; fi
    exec "$@"
  ' sh "$@" || status=$?
exit "$status"
