#!/usr/bin/env python3
"""Keeps a small seed corpus from what a fuzzing run grew, for fuzz/corpus/TARGET.

  fuzz/keep_corpus.py TARGET [COUNT]

libFuzzer's set-cover merge picks the inputs of build/fuzz/corpus/TARGET (and the committed
corpus) that together reach every feature reached; of those, the COUNT (default 40) smallest
that are not copies of outside test data replace the grown-* inputs of fuzz/corpus/TARGET; the
hand-made seeds there (every other name) stay.
"""

import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def main():
    target = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    binary = ROOT / "build/fuzz/fuzz" / f"fuzz_{target}"
    grown = ROOT / "build/fuzz/corpus" / target
    committed = ROOT / "fuzz/corpus" / target
    seeds = ROOT / "build/fuzz/seeds" / target
    outside = {digest(p) for p in seeds.glob("*") if p.is_file()} if seeds.is_dir() else set()
    with tempfile.TemporaryDirectory() as tmp:
        merged = pathlib.Path(tmp) / "merged"
        merged.mkdir()
        sources = [str(d) for d in (committed, grown) if d.is_dir()]
        subprocess.run([str(binary), "-set_cover_merge=1", "-rss_limit_mb=2048", "-timeout=30",
                        str(merged), *sources], check=True, capture_output=True)
        kept = sorted((p for p in merged.iterdir() if digest(p) not in outside),
                      key=lambda p: (p.stat().st_size, p.name))[:count]
        committed.mkdir(parents=True, exist_ok=True)
        hand_made = {digest(p) for p in committed.iterdir() if not p.name.startswith("grown-")}
        for old in committed.glob("grown-*"):
            old.unlink()
        kept = [p for p in kept if digest(p) not in hand_made]
        for i, path in enumerate(kept):
            shutil.copy(path, committed / f"grown-{i:03d}-{digest(path)[:12]}")
    total = sum(p.stat().st_size for p in committed.iterdir())
    print(f"keep_corpus: {target}: {len(kept)} inputs, {total} bytes")


if __name__ == "__main__":
    main()
