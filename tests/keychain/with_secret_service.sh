#!/bin/sh
# Runs a command against a real system keychain, or against none at all.
#   with_secret_service.sh secret-service CMD...  a private session bus with an
#                                                 unlocked gnome-keyring daemon
#   with_secret_service.sh no-session-bus CMD...  no session bus to be found
# When the tools are missing the test is skipped (77), except under CI=true,
# where it fails: CI must run it.
set -eu
mode=$1
shift

missing=""
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ "$mode" = secret-service ] && [ -n "$missing" ]; then
  echo "cannot run the keychain test, missing:$missing" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/data" "$scratch/runtime"

case "$mode" in
  secret-service)
    # The keyring lives in the scratch directory, never in the user's home.
    XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
      dbus-run-session -- sh -c '
        echo -n ci-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
        exec "$@"' sh "$@"
    ;;
  no-session-bus)
    env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
      XDG_RUNTIME_DIR="$scratch/runtime" "$@"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
