#!/usr/bin/env bash
# Installs the Debian packages named that are not installed yet. Two runs of the project's
# scripts at once take turns here, and apt waits for any other holder of the dpkg lock.
# Usage: apt-install.sh PACKAGE...
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

[ -n "$(missing_of "$@")" ] || exit 0
lock="${TMPDIR:-/tmp}/quorvel-apt-$(id -u).lock"
exec 9>>"$lock"
flock 9
# Another run may have installed them while this one waited.
mapfile -t missing < <(missing_of "$@")
[ ${#missing[@]} -gt 0 ] || exit 0
wait_lock=(-o DPkg::Lock::Timeout=1800)
$sudo apt-get "${wait_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
