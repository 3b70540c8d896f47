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


# The per-format decode targets: the decode target's seeds of the format (fuzz/corpus/decode,
# named by format), the outside test data of the format, and the ImageMagick / encoder commands
# that make small files of it here ({src} a 16 x 12 PNG, {out} the file to write).
DECODE_FORMATS = {
    "decode_jpeg": (["jpg", "jpg-preview-box"], ["jpeg/**/*.jpg"],
                    ["convert {src} -quality 80 {out}.jpg",
                     "convert {src} -interlace JPEG -sampling-factor 2x2 {out}.jpg",
                     "convert {src} -colorspace Gray {out}.jpg",
                     "convert {src} -colorspace CMYK {out}.jpg"]),
    "decode_png": (["png", "png-box"], ["png/pngsuite/*.png"],
                   ["convert {src} -depth 16 {out}.png", "convert {src} -interlace PNG {out}.png",
                    "convert {src} -colors 7 PNG8:{out}.png"]),
    "decode_webp": (["webp"], ["webp/*.webp"],
                    ["convert {src} -quality 50 {out}.webp",
                     "convert {src} -define webp:lossless=true {out}.webp"]),
    "decode_tiff": (["tif", "tiff-raw-road"], [],
                    ["convert {src} -compress LZW {out}.tif", "convert {src} -compress Zip {out}.tif",
                     "convert {src} -compress JPEG {out}.tif",
                     "convert {src} -compress RLE -depth 16 {out}.tif",
                     "convert {src} -colorspace CMYK {out}.tif", "convert {src} -colors 5 {out}.tif",
                     "convert {src} -define tiff:tile-geometry=16x16 {out}.tif",
                     # the layouts read sample by sample, and BigTIFF with an Orientation
                     "convert {src} -depth 12 -compress LZW {out}.tif",
                     "convert {src} -colorspace Lab -depth 16 {out}.tif",
                     "convert {src} -colorspace CMYK -depth 16 -interlace plane {out}.tif",
                     "convert {src} -orient RightTop {out}-classic.tif && "
                     "tiffcp -8 {out}-classic.tif {out}.tif"]),
    "decode_heif": (["heic", "avif"], [],
                    ["heif-enc -q 50 -o {out}.heic {src}", "avifenc -s 10 {src} {out}.avif"]),
    "decode_jxl": (["jxl"], ["jxl/testcases/*/input.jxl"],
                   ["cjxl -q 90 {src} {out}.jxl", "cjxl -d 0 --container=1 {src} {out}.jxl"]),
    "decode_raw": (["tiff-raw-road", "tif"], [], []),
    "decode_psd": (["psd"], [],
                   ["convert {src} {out}.psd", "convert {src} -depth 16 {out}.psd",
                    "convert {src} -colorspace Gray {out}.psd"]),
    "decode_svg": (["svg", "svgz"], [], []),
    "decode_exr": (["exr"], [], ["convert {src} {out}.exr"]),
    "decode_dds": (["dds"], [],
                   ["convert {src} -define dds:compression=dxt1 {out}.dds",
                    "convert {src} -define dds:compression=dxt5 {out}.dds",
                    "convert {src} -define dds:compression=none {out}.dds"]),
    "decode_hdr": (["hdr"], [], ["convert {src} {out}.hdr"]),
    "decode_ico": (["ico"], [], ["convert {src} -define icon:auto-resize=16,8 {out}.ico"]),
    "decode_tga_pnm": (["tga", "pnm", "pbm", "pgm", "ff"], [],
                       ["convert {src} -compress RLE {out}.tga", "convert {src} {out}.pam",
                        "convert {src} -compress none {out}.ppm", "convert {src} {out}.ff"]),
}
# The variant bits (4-5 of the control byte) of a seed by its format's name, for the targets
# that read one.
VARIANTS = {"decode_tga_pnm": {"pnm": 0x10, "pbm": 0x10, "pgm": 0x10, "pam": 0x10, "ppm": 0x10,
                               "ff": 0x20}}


def decode_format_seeds(out, target):
    names, patterns, commands = DECODE_FORMATS[target]
    variants = VARIANTS.get(target, {})
    for name in names:
        path = ROOT / "fuzz/corpus/decode" / name
        if path.is_file():
            data = path.read_bytes()
            write(out, f"decode-{name}", bytes([(data[:1] or b"\0")[0] | variants.get(name, 0)]) + data[1:])
    seeds_of_files(out, files(*patterns), b"\x00")
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "src.png"
        if subprocess.run(["convert", "rose:", "-resize", "16x12!", "-alpha", "set", str(src)],
                          capture_output=True).returncode != 0:
            return
        for i, command in enumerate(commands):
            made = pathlib.Path(tmp) / f"made{i}"
            if subprocess.run(command.format(src=src, out=made), shell=True,
                              capture_output=True).returncode != 0:
                continue
            for path in pathlib.Path(tmp).glob(f"made{i}.*"):
                kind = path.suffix[1:]
                write(out, f"made-{i}-{path.name}", bytes([variants.get(kind, 0)]) + path.read_bytes())
    if target == "decode_heif":
        # The same files again for the system-imaging decoder (variant 1).
        for path in list(out.iterdir()):
            data = path.read_bytes()
            write(out, f"system-{path.name}", bytes([data[0] | 0x10]) + data[1:])


def main():
    target, out = sys.argv[1], pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    if not TESTDATA.is_dir():
        print(f"gather_seeds: no outside test data at {TESTDATA}", file=sys.stderr)
    if target in DECODE_FORMATS:
        decode_format_seeds(out, target)
    elif target == "decode_icc":
        # The colour boxes of the HEIF family seeds (variant 1).
        for name in ["heic", "avif"]:
            path = ROOT / "fuzz/corpus/decode" / name
            if path.is_file():
                write(out, f"boxes-{name}", b"\x10" + path.read_bytes()[1:])
    elif target == "decode":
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
