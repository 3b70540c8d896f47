#!/usr/bin/env bash
# Soak of the running viewer: the sanitizer build's lumora on a display server of its own, over a
# folder of 10,000 pictures (1 % of them damaged) and a few hostile archives beside them, driven
# for SECONDS (default 300) by held Next keys and random jumps. Its resident memory is sampled
# every second and printed at the end (start, peak, end) beside the ring and pool budgets it must
# stay within; the run fails on a crash, a sanitizer report (leaks included) or memory past them.
#
#   bench/soak_viewer.sh [SECONDS]     # builds build/test's lumora first when it is stale
#
# Needs Xvfb, xdotool, ImageMagick, zip and python3 (all in tools/debian-packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
[ -f build/test/build.ninja ] || { echo "soak: run ./test.sh once first (build/test)" >&2; exit 2; }
cmake --build build/test --target lumora >/dev/null
viewer=$PWD/build/test/lumora

work=$(mktemp -d /tmp/rk-soak.XXXXXX)
pics=$work/pics
mkdir -p "$pics" "$work/config"
echo "soak: making the folder in $pics"

# 100 distinct pictures (photograph-like noise at several sizes and in three formats), copied
# to 10,000 names: every name is its own item with its own decode.
python3 - "$work" <<'EOF'
import os, random, subprocess, sys
work = sys.argv[1]
random.seed(7)
os.makedirs(f"{work}/base", exist_ok=True)
sizes = [(640, 480), (1920, 1080), (3000, 2000), (4000, 3000), (800, 1200)]
for i in range(100):
    w, h = sizes[i % len(sizes)]
    ext = ["jpg", "png", "webp"][i % 3]
    seed = random.randrange(1 << 30)
    subprocess.run(["convert", "-size", f"{w // 8}x{h // 8}", "-seed", str(seed), "plasma:",
                    "-resize", f"{w}x{h}!", "-quality", "85", f"{work}/base/{i:03d}.{ext}"],
                   check=True)
base = sorted(os.listdir(f"{work}/base"))
for n in range(10000):
    name = base[n % len(base)]
    src = f"{work}/base/{name}"
    dst = f"{work}/pics/IMG_{n:05d}{os.path.splitext(name)[1]}"
    data = open(src, "rb").read()
    if n % 100 == 37:  # 1 % damaged: cut short, or garbage after a valid start
        data = data[: len(data) // 2] if n % 200 == 37 else data[:64] + os.urandom(4096)
    open(dst, "wb").write(data)
EOF

# Hostile archives beside the pictures: a zip whose one member inflates to 2 GiB, a zip with
# members named outside the archive, a truncated zip, and the fuzzers' regression archives.
python3 - "$pics" <<'EOF'
import io, os, sys, zipfile
pics = sys.argv[1]
with zipfile.ZipFile(f"{pics}/bomb.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big.png", "w", force_zip64=True) as m:
        chunk = b"\0" * (1 << 20)
        for _ in range(2048):
            m.write(chunk)
with zipfile.ZipFile(f"{pics}/escape.zip", "w") as z:
    z.writestr("../../outside.png", b"\x89PNG\r\n\x1a\n" + os.urandom(512))
    z.writestr("/abs/path.jpg", b"\xff\xd8\xff" + os.urandom(512))
whole = open(f"{pics}/escape.zip", "rb").read()
open(f"{pics}/truncated.zip", "wb").write(whole[: len(whole) // 2])
EOF
for kind in zip tar sevenz rar; do
  for f in fuzz/regressions/$kind/*; do
    [ -f "$f" ] || continue
    case $kind in sevenz) ext=7z ;; *) ext=$kind ;; esac
    cp "$f" "$pics/hostile-$kind-$(basename "$f").$ext"
  done
done
echo "soak: $(ls "$pics" | wc -l) files"

# A display server of its own.
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

cleanup() {
  [ -n "${viewer_pid:-}" ] && kill -9 "$viewer_pid" 2>/dev/null || true
  kill -9 "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

DISPLAY=$display XDG_CONFIG_HOME=$work/config LSAN_OPTIONS=print_suppressions=0 \
  "$viewer" "$pics" >"$work/out.txt" 2>"$work/err.txt" &
viewer_pid=$!

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$viewer_pid/status" 2>/dev/null || echo 0; }
window=""
for _ in $(seq 300); do
  window=$(DISPLAY=$display xdotool search --pid "$viewer_pid" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "soak: the viewer opened no window" >&2; cat "$work/err.txt" >&2; exit 1; }
key() { DISPLAY=$display xdotool windowfocus --sync "$window" "$@" >/dev/null 2>&1 || true; }

echo "seconds,rss_mib" >"$work/rss.csv"
start=$SECONDS
sample() { echo "$((SECONDS - start)),$(($(rss_kib) / 1024))" >>"$work/rss.csv"; }
sample
# Phases of 20 s: Next held down, then random jumps twice a second, then Previous held.
while [ $((SECONDS - start)) -lt "$seconds" ] && kill -0 "$viewer_pid" 2>/dev/null; do
  phase=$((((SECONDS - start) / 20) % 3))
  case $phase in
    0) key keydown space; sleep 1; key keyup space ;;
    1) key key Return; sleep 0.5; key key Return; sleep 0.5 ;;
    2) key keydown BackSpace; sleep 1; key keyup BackSpace ;;
  esac
  sample
done

alive=yes
kill -0 "$viewer_pid" 2>/dev/null || alive=no
status=0
if [ $alive = yes ]; then
  key key Escape
  for _ in $(seq 600); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$viewer_pid" || status=$?
else
  wait "$viewer_pid" || status=$?
fi
viewer_pid=""

ring_mib=$((1500000000 / 1048576))
pool_mib=512
margin_mib=1024  # the sanitizer's shadow and quarantine, the GL driver, fonts and code
limit_mib=$((ring_mib + pool_mib + margin_mib))
python3 - "$work/rss.csv" "$ring_mib" "$pool_mib" "$margin_mib" "$limit_mib" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
rss = [int(r["rss_mib"]) for r in rows if int(r["rss_mib"]) > 0]
ring, pool, margin, limit = map(int, sys.argv[2:])
print(f"soak: {rows[-1]['seconds']} s, RSS start {rss[0]} MiB, peak {max(rss)} MiB, "
      f"end {rss[-1]} MiB; budgets: ring {ring} MiB + pool {pool} MiB + margin {margin} MiB "
      f"= {limit} MiB")
for r in rows[:: max(1, len(rows) // 10)]:
    print(f"  t={r['seconds']:>4} s  {r['rss_mib']:>6} MiB")
EOF
peak=$(tail -n +2 "$work/rss.csv" | cut -d, -f2 | sort -n | tail -n1)

failed=no
if [ $alive = no ]; then echo "soak: FAILED: the viewer ended during the run (exit $status)"; failed=yes; fi
if [ $status -ne 0 ]; then echo "soak: FAILED: exit status $status"; failed=yes; fi
if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$work/err.txt"; then
  echo "soak: FAILED: sanitizer report:"; grep -E -A20 "ERROR:|runtime error:" "$work/err.txt" | head -60
  failed=yes
fi
if [ "$peak" -gt "$limit_mib" ]; then echo "soak: FAILED: RSS $peak MiB past $limit_mib MiB"; failed=yes; fi
echo "soak: files in $work (rss.csv, err.txt)"
[ $failed = no ] && echo "soak: passed" && rm -rf "$work/base"
[ $failed = no ]
