#!/usr/bin/env bash
# Installs the Debian packages of the named groups of scripts/packages.txt
# that are missing, or of every group when none is named.
#
#   scripts/install-packages.sh [GROUP...]      e.g. build run
#
# Idempotent: with everything present it changes nothing and needs no network.
set -euo pipefail
cd "$(dirname "$0")/.."

for group in "$@"; do
  grep -qx "\[$group\]" scripts/packages.txt || { echo "install-packages.sh: no group $group" >&2; exit 2; }
done
mapfile -t wanted < <(awk -v groups="$*" '
  BEGIN { n = split(groups, g, " "); for (i = 1; i <= n; i++) chosen[g[i]] = 1 }
  /^[[:space:]]*(#|$)/ { next }
  /^\[.*\]$/ { group = substr($0, 2, length($0) - 2); next }
  n == 0 || group in chosen { if (!($1 in seen)) { seen[$1] = 1; print $1 } }
' scripts/packages.txt)

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]} > 0)) || exit 0
if ((EUID != 0)); then
  echo "install-packages.sh: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 2
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
