#!/usr/bin/env bash
# Installs the missing Debian packages of the sets named, from tools/debian-packages.txt:
#
#   tools/install-deps.sh build run          what ./run.sh needs
#   tools/install-deps.sh build run test     what ./test.sh needs
#
# When everything is present it only checks: no apt call. It never removes a package: when a
# package of the sets cannot be installed without removing an installed one, it names them and
# stops, installing nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/debian-packages.txt"
mapfile -t sets < <(sed -n 's/^\[\([a-z]*\)\][[:space:]]*$/\1/p' "$list")
if [ $# -eq 0 ]; then
  echo "usage: tools/install-deps.sh SET... (sets: ${sets[*]})" >&2
  exit 2
fi
for asked in "$@"; do
  if [[ " ${sets[*]} " != *" $asked "* ]]; then
    echo "install-deps: no set \"$asked\" in $list (sets: ${sets[*]})" >&2
    exit 2
  fi
done

# The packages of the sets asked for, in the list's order.
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | awk -v asked=" $* " '
  /^\[[a-z]*\]$/ { set = substr($0, 2, length($0) - 2); next }
  $0 != "" && index(asked, " " set " ") { print }')

# One dpkg-query for the whole list; packages it has never seen print nothing.
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${#missing[@]} package(s) of $*: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
install=(apt-get install -y -q --no-install-recommends)
"${sudo[@]}" apt-get update -q
# A package that conflicts with an installed one would have apt remove the installed one: ask
# apt first, and leave the choice to the user.
mapfile -t removed < <("${install[@]}" -s "${missing[@]}" | sed -n 's/^Remv \([^ ]*\).*/\1/p')
if [ ${#removed[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]} would remove ${removed[*]}; nothing was installed" \
    "or removed (remove those yourself if you mean to, then run again)" >&2
  exit 1
fi
"${sudo[@]}" "${install[@]}" --no-remove "${missing[@]}"
