# Sourced by run.sh and test.sh. Called through sudo in a checkout of the user who called it, they install
# the Debian packages as root and then run again as that user, so build/, the app and its data stay the
# user's. As root without sudo (as CI runs them), everything runs as root.

sudo_user() {  # prints that user, or fails when this is no such call
  [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] &&
    [ "$(stat -c %U "$here")" = "$SUDO_USER" ] && echo "$SUDO_USER"
}

as_user() {  # as_user USER COMMAND...: runs it in USER's session instead of this script
  local user=$1 runtime env=()
  shift
  # sudo keeps DISPLAY and XAUTHORITY; the session bus and runtime folder are found again here.
  runtime=/run/user/$(id -u "$user")
  if [ -d "$runtime" ]; then
    env+=("XDG_RUNTIME_DIR=$runtime")
    [ -S "$runtime/bus" ] && env+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus")
  fi
  exec runuser -u "$user" -- env "${env[@]}" "$@"
}
