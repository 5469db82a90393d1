#!/usr/bin/env bash
# Builds everything and starts the desktop app as the user who runs it, with the web service on
# 127.0.0.1:8787 when it is built (or the Quillora service already there).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/sudo_user.sh"
if user=$(sudo_user); then
  "$here/scripts/deps.sh" --debian-only
  as_user "$user" "$here/scripts/run.sh" "$@"
fi
"$here/scripts/build.sh"

# What holds 127.0.0.1:8787: "quillora" when it answers /app-config with the service's envelope, "other"
# when it answers otherwise or not at all, "none" when nothing listens.
port_holder() {
  local answer status=0
  answer=$(timeout 3 bash -c 'exec 3<>/dev/tcp/127.0.0.1/8787 || exit 7
    printf "GET /app-config HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nConnection: close\r\n\r\n" >&3
    cat <&3' 2>/dev/null) || status=$?
  if [ "$status" = 7 ]; then
    echo none
  elif [[ $answer =~ ^HTTP/1\.[01]\ 200 && $answer =~ \"success\"[[:space:]]*:[[:space:]]*true
          && $answer == *'"minAppVersion"'* ]]; then
    echo quillora
  else
    echo other
  fi
}

if [ -x "$here/build/service/quillora-service" ]; then
  case $(port_holder) in
    quillora) echo "Using the Quillora service that already answers on 127.0.0.1:8787" ;;
    other) echo "127.0.0.1:8787 is held by another program, not a Quillora service: the app starts without" \
                "one, and its online views show their network message" ;;
    none)
      "$here/build/service/quillora-service" &
      service=$!
      trap 'kill "$service" 2>/dev/null || true' EXIT ;;
  esac
fi
"$here/build/quillora" "$@"
