#!/usr/bin/env bash
# The viewer benchmark's own install step: the X11 headers the harness is built with, the encoders
# of its mixed folder, and the peer viewers it runs beside lumora, all from Debian's packages.
# A peer whose package cannot be installed is left out; the harness prints "n/a" for it.
set -uo pipefail
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
needs=(libx11-dev libxext-dev libxtst-dev libturbojpeg0-dev xvfb
       webp libavif-bin libheif-examples libjxl-tools imagemagick)
peers=(feh nsxiv imv qimgv mpv)
missing=()
for p in "${needs[@]}" "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
$sudo apt-get update -qq
export DEBIAN_FRONTEND=noninteractive
# The harness's own needs must install; each peer is tried on its own.
for p in "${missing[@]}"; do
  if ! $sudo apt-get install -y -qq --no-install-recommends "$p" >/dev/null; then
    case " ${peers[*]} " in
      *" $p "*) echo "install-peers: $p could not be installed (its figures will read n/a)" >&2 ;;
      *) echo "install-peers: $p could not be installed" >&2; exit 1 ;;
    esac
  fi
done
