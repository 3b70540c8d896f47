#!/usr/bin/env python3
"""Gathers the extra seeds of one fuzz target into a folder, for tools/fuzz.sh.

  fuzz/gather_seeds.py TARGET OUTDIR

Seeds come from the outside test data (tests/data, or RK_TESTDATA), from the
repository's own fixtures, and from small files the fixture tools make on the spot (7zz for
PPMd streams). Each is written with the leading control bytes its target reads, and none is
larger than MAX_SEED bytes. The packed streams of RAR members are cut out of the RAR archives
for the decoder targets. Nothing here is committed: the committed corpus is fuzz/corpus/.
"""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TESTDATA = pathlib.Path(os.environ.get("RK_TESTDATA") or ROOT / "tests" / "data")
MAX_SEED = 256 * 1024


def files(*patterns):
    found = []
    for pattern in patterns:
        found.extend(sorted(p for p in TESTDATA.glob(pattern) if p.is_file()))
    return found


def rar5_streams(data):
    """(dictionary shift, solid, packed bytes) of each compressed RAR 5 file header."""
    pos = 8
    while pos + 7 <= len(data):
        pos += 4  # header CRC
        size, pos = vint(data, pos)
        start = pos
        kind, pos = vint(data, pos)
        flags, pos = vint(data, pos)
        if flags & 1:
            _, pos = vint(data, pos)
        data_size = 0
        if flags & 2:
            data_size, pos = vint(data, pos)
        body = start + size
        if kind == 2:
            file_flags, pos = vint(data, pos)
            _, pos = vint(data, pos)  # unpacked size
            _, pos = vint(data, pos)  # attributes
            if file_flags & 2:
                pos += 4
            if file_flags & 4:
                pos += 4
            info, pos = vint(data, pos)
            method = (info >> 7) & 7
            if method != 0 and data_size:
                yield (info >> 10) & 15, bool(info & 64), data[body:body + data_size]
        if kind == 5 or size == 0:
            return
        pos = body + data_size


def vint(data, pos):
    value = shift = 0
    while pos < len(data):
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return value, pos


def rar4_streams(data):
    """(solid, packed bytes) of each compressed RAR 4 file block (version 2.9 and later)."""
    pos = 7
    while pos + 7 <= len(data):
        _, kind, flags, size = struct.unpack_from("<HBHH", data, pos)
        add = struct.unpack_from("<I", data, pos + 7)[0] if flags & 0x8000 and pos + 11 <= len(data) else 0
        if size < 7:
            return
        if kind == 0x74 and pos + 32 <= len(data):
            version, method = data[pos + 24], data[pos + 25]
            if method != 0x30 and version >= 29:
                yield bool(flags & 0x10), data[pos + size:pos + size + add]
        if kind == 0x7B:
            return
        pos += size + add


def write(out, name, payload):
    if len(payload) <= MAX_SEED:
        (out / name).write_bytes(payload)


def seeds_of_files(out, paths, prefix=b""):
    for i, path in enumerate(paths):
        write(out, f"{i:04d}-{path.name}", prefix + path.read_bytes()[: MAX_SEED])


def rar_decoder_seeds(out, version):
    for i, path in enumerate(files("archives/**/*.rar")):
        data = path.read_bytes()
        try:
            if data.startswith(b"Rar!\x1a\x07\x01\x00") and version == 5:
                for j, (shift, solid, packed) in enumerate(rar5_streams(data)):
                    control = min(shift, 7) | (64 if solid else 0)
                    write(out, f"{i:04d}-{j}-{path.name}", bytes([control]) + packed[:65536])
                    if j >= 2:
                        break
            elif data.startswith(b"Rar!\x1a\x07\x00") and version == 3:
                for j, (solid, packed) in enumerate(rar4_streams(data)):
                    write(out, f"{i:04d}-{j}-{path.name}", bytes([0]) + packed[:65536])
                    if j >= 2:
                        break
        except (IndexError, struct.error):
            continue


def ppmd_seeds(out):
    """7z PPMd streams made by 7zz: the packed stream follows the 32-byte start header."""
    text = (ROOT / "README.md").read_bytes() + (ROOT / "docs" / "architecture.md").read_bytes()
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "a.txt"
        src.write_bytes(text)
        for order, mem_shift in [(2, 9), (6, 10), (16, 11), (24, 12), (32, 13)]:
            archive = pathlib.Path(tmp) / f"o{order}.7z"
            mem = 2048 << mem_shift
            subprocess.run(["7zz", "a", "-bd", "-mhc=off", f"-m0=PPMd:o={order}:mem={mem}b",
                            str(archive), str(src)], check=True, capture_output=True)
            data = archive.read_bytes()
            next_offset = struct.unpack_from("<Q", data, 12)[0]
            packed = data[32:32 + next_offset]
            count = min(len(text), 0xFFFFFF)
            control = bytes([order - 2, mem_shift, 0]) + count.to_bytes(3, "little")
            write(out, f"7z-o{order}", control + packed)


def tar_seeds(out):
    """Tar archives in each header format, plain and compressed, made by tar on the spot."""
    with tempfile.TemporaryDirectory() as tmp:
        tree = pathlib.Path(tmp) / "t"
        (tree / "sub").mkdir(parents=True)
        (tree / "a.png").write_bytes((TESTDATA / "png/pngsuite/basn0g01.png").read_bytes()
                                     if (TESTDATA / "png/pngsuite/basn0g01.png").is_file() else b"x")
        (tree / "sub" / ("long-name-" * 12 + ".jpg")).write_bytes(b"\xff\xd8\xff\xd9")
        (tree / "link.png").symlink_to("a.png")
        for fmt in ["gnu", "pax", "ustar", "v7"]:
            for compress, suffix in [("", ".tar"), ("--gzip", ".tar.gz"), ("--bzip2", ".tar.bz2"),
                                     ("--zstd", ".tar.zst"), ("--xz", ".tar.xz")]:
                archive = pathlib.Path(tmp) / f"{fmt}{suffix}"
                args = ["tar", f"--format={fmt}", "-cf", str(archive), "-C", str(tree), "."]
                if compress:
                    args.insert(1, compress)
                if subprocess.run(args, capture_output=True).returncode != 0:
                    # ustar and v7 cannot hold the long name.
                    subprocess.run(args[:-1] + ["--exclude=*long-name*", "."], capture_output=True)
                if archive.is_file():
                    write(out, archive.name, archive.read_bytes())


def main():
    target, out = sys.argv[1], pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    if not TESTDATA.is_dir():
        print(f"gather_seeds: no outside test data at {TESTDATA}", file=sys.stderr)
    if target == "decode":
        seeds_of_files(out, files("png/pngsuite/*.png", "jpeg/**/*.jpg", "webp/*.webp",
                                  "jxl/testcases/*/input.jxl"), b"\x00")
    elif target == "animation":
        seeds_of_files(out, files("webp/*anim*.webp", "png/pngsuite/*.png")[:40], b"\x00")
    elif target == "exif":
        seeds_of_files(out, files("jpeg/**/*.jpg", "webp/*.webp", "png/pngsuite/ex*.png"))
    elif target == "zip":
        seeds_of_files(out, files("archives/**/*.zip"))
    elif target == "tar":
        tar_seeds(out)
    elif target == "sevenz":
        seeds_of_files(out, files("archives/**/*.7z"))
    elif target == "rar":
        seeds_of_files(out, files("archives/**/*.rar"))
    elif target == "rar3_decoder":
        rar_decoder_seeds(out, 3)
    elif target == "rar5_decoder":
        rar_decoder_seeds(out, 5)
    elif target == "ppmd":
        ppmd_seeds(out)
    elif target == "media_open":
        for i, path in enumerate(sorted((ROOT / "fuzz/media-seeds").glob("tiny.*"))):
            hint = {".mp4": 0, ".mkv": 1, ".ts": 2}.get(path.suffix, 7)
            write(out, path.name, bytes([hint]) + path.read_bytes())
    elif target == "forward_message":
        for path in sorted((ROOT / "fuzz/forward-seeds").glob("*.bin")):
            write(out, path.name, path.read_bytes())
    elif target == "subtitle_text":
        for path in sorted((ROOT / "src/rk-app-core/subtitles/testdata").glob("*.*")):
            if path.suffix in (".srt", ".vtt"):
                write(out, path.name, path.read_bytes())
    print(f"gather_seeds: {target}: {len(list(out.iterdir()))} seeds", file=sys.stderr)


if __name__ == "__main__":
    main()
