#!/usr/bin/env bash
# The cost of names in another script at launch: the release viewer started on a folder of three
# pictures with Latin names and on a folder of the same three pictures with Chinese names, by
# turns in the same run, with the folder tree, the inspector and the info line shown (so the
# names are drawn by the UI kit and the HUD, and the Chinese ones need a fallback face). Per
# folder: the time to the overlay (its first pass drawn with every character, from the metrics
# report), and, once the viewer is idle, its resident set (VmRSS) and peak (VmHWM).
#
#   bench/name_faces_launch.sh [ROUNDS] [--lumora PATH]   # default 6 rounds, build/release's lumora
#
# Needs Xvfb and ImageMagick (in tools/debian-packages.txt) and a Chinese face (fonts-wqy-microhei).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=6
viewer=""
while [ $# -gt 0 ]; do
  case $1 in
    --lumora) viewer=$(realpath "$2"); shift 2 ;;
    *) rounds=$1; shift ;;
  esac
done
if [ -z "$viewer" ]; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  [ -f build/release/build.ninja ] ||
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target lumora >/dev/null
  viewer=$PWD/build/release/lumora
fi

work=$(mktemp -d /tmp/rk-name-faces.XXXXXX)
mkdir -p "$work/latin" "$work/cjk" "$work/cache"
for i in 1 2 3; do
  convert -size 1600x1200 -seed "$i" plasma: -quality 90 "$work/latin/photo_$i.jpg"
done
cp "$work/latin/photo_1.jpg" "$work/cjk/写真_一.jpg"
cp "$work/latin/photo_2.jpg" "$work/cjk/写真_二.jpg"
cp "$work/latin/photo_3.jpg" "$work/cjk/写真_三.jpg"

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
viewer_pid=""
cleanup() {
  [ -n "$viewer_pid" ] && kill -9 "$viewer_pid" 2>/dev/null || true
  kill -9 "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
status_kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }

# One launch: prints "folder overlay_ms rss_kib hwm_kib". Every launch has a fresh home; Mesa's
# shader cache is shared, and warmed by a first launch that is not counted.
launch() {
  local folder=$1 first home
  first=$(ls "$work/$folder" | sort | head -n1)
  home=$(mktemp -d "$work/home.XXXXXX")
  DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_RUNTIME_DIR=$home XDG_CACHE_HOME=$work/cache \
    "$viewer" --metrics --folders --details --info "$work/$folder/$first" >"$home/out.txt" 2>&1 &
  viewer_pid=$!
  # Idle: a second with under 20 ms of CPU, after the overlay's work.
  local before after
  before=$(cpu_ticks "$viewer_pid")
  for _ in $(seq 60); do
    sleep 1
    after=$(cpu_ticks "$viewer_pid")
    [ $((after - before)) -lt 2 ] && break
    before=$after
  done
  local rss hwm
  rss=$(status_kib "$viewer_pid" VmRSS)
  hwm=$(status_kib "$viewer_pid" VmHWM)
  kill -TERM "$viewer_pid"
  wait "$viewer_pid" || true
  viewer_pid=""
  local overlay
  overlay=$(awk '$1 == "overlay" {print $2}' "$home/out.txt")
  echo "$folder ${overlay:-none} $rss $hwm"
  rm -rf "$home"
}

launch latin >/dev/null
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then launch latin; launch cjk; else launch cjk; launch latin; fi
done >"$work/launches.txt"

echo "name_faces_launch: $viewer, $rounds launches of each folder by turns, load $(cut -d' ' -f1 /proc/loadavg)"
python3 - "$work/launches.txt" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def median(folder, column, scale=1.0):
    values = [float(r[column]) / scale for r in rows if r[0] == folder and r[column] != "none"]
    return statistics.median(values) if values else float("nan")
print(f"{'folder':<14}{'overlay ms':>12}{'VmRSS MiB':>12}{'VmHWM MiB':>12}   (medians)")
for folder, name in (("latin", "Latin names"), ("cjk", "CJK names")):
    print(f"{name:<14}{median(folder, 1):>12.0f}{median(folder, 2, 1024):>12.1f}"
          f"{median(folder, 3, 1024):>12.1f}")
print(f"{'CJK - Latin':<14}{median('cjk', 1) - median('latin', 1):>12.0f}"
      f"{(median('cjk', 2) - median('latin', 2)) / 1024:>12.1f}"
      f"{(median('cjk', 3) - median('latin', 3)) / 1024:>12.1f}")
EOF
rm -rf "$work"
