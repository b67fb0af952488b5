#!/usr/bin/env bash
# Installs the Debian packages of the named groups of scripts/packages.txt
# that are missing, or of every group when none is named.
#
#   scripts/install-packages.sh [GROUP...]      e.g. build run
#
# A package written as NAME:ARCH is taken from that foreign architecture,
# which is added to dpkg first when it is not known yet.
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

native=$(dpkg --print-architecture)
# A name without an architecture means the native (or the common) one: with
# foreign architectures added, the same name may be installed for several.
installed() {
  local name=${1%%:*} arch=$native
  [[ $1 == *:* ]] && arch=${1##*:}
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -qE "^install ok installed ($arch|all)\$"
}

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
((${#missing[@]} > 0)) || exit 0
if ((EUID != 0)); then
  echo "install-packages.sh: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 2
fi
for package in "${missing[@]}"; do
  arch=${package##*:}
  [[ $package == *:* && $arch != "$native" ]] || continue
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another installer at work (a parallel run of this script) is waited for.
lock=(-o DPkg::Lock::Timeout=900)
apt-get "${lock[@]}" update -q
apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
