#!/usr/bin/env python3
"""Writes hand-made seeds of the fuzz targets whose inputs the fixture tools do not make as they
are needed; the committed ones are in fuzz/corpus/TARGET.

  fuzz/make_seeds.py zip OUTDIR
  fuzz/make_seeds.py decode_png OUTDIR

(7zz, zstd and Python's cryptography package, python3-cryptography, for the zip seeds.)

zip: archives of the methods our own readers decompress (LZMA, XZ, PPMd and zstd), each plain,
under ZipCrypto and under WinZip AES-256 with the password "password". 7zz writes the LZMA, XZ
and PPMd archives; it writes no zstd into a zip, so those members are zstd's own output put into
a zip here (and encrypted here, as APPNOTE and WinZip's AE-2 say). Each archive holds one short
text member under a picture's name, so each seed is a few hundred bytes.

decode_png: PNG files larger than the target's 64 x 48 box, with the box bit set: the layouts
the one-pass path fits while it decodes (8-bit grey and RGB, every row filter, the image data
over several chunks, an empty one among them, a suggested palette, an ICC profile), sizes just
past the box and far past it on one side, and the layouts libpng decodes before the fit
(palette, alpha, 16-bit, interlaced, a transparency key). Each has the target's variant bit that
sets every chunk's CRC right before decoding, so that mutations of the header and of the data
reach the decoders.
"""

import hashlib
import hmac
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROOT = pathlib.Path(__file__).resolve().parent.parent

# ---- zip ----

PASSWORD = b"password"
TEXT = (b"lumora viewer archive member photo folder budget\n"
        b"photo member archive lumora solid block viewer\n" * 3)
# 7zz's options of each seed; the PPMd models are of 1 MiB, the smallest a zip member names.
SEVEN_ZIP = {
    "lzma": ["-mm=LZMA", "-mx=1"],
    "xz": ["-mm=XZ", "-mx=1"],
    "ppmd": ["-mm=PPMd", "-mmem=1m", "-mo=6"],
    "ppmd-order-16": ["-mm=PPMd", "-mx=9", "-mmem=1m", "-mo=16"],
}
ENCRYPTIONS = {"": [], "-zipcrypto": ["-mem=ZipCrypto"], "-aes": ["-mem=AES256"]}
ZSTD = 93


def seven_zip_seeds(out, tmp):
    member = tmp / "a.jpg"
    member.write_bytes(TEXT)
    for name, flags in SEVEN_ZIP.items():
        for suffix, encryption in ENCRYPTIONS.items():
            if name == "ppmd-order-16" and suffix:
                continue
            archive = tmp / f"{name}{suffix}.zip"
            password = [f"-p{PASSWORD.decode()}"] if encryption else []
            subprocess.run(["7zz", "a", "-bd", "-tzip", *flags, *password, *encryption,
                            str(archive), member.name], cwd=tmp, check=True, capture_output=True)
            (out / archive.name).write_bytes(archive.read_bytes())


def zipcrypto(data, crc):
    """The 12-byte header ending in the CRC's high byte, then the data, encrypted."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = 0xEDB88320 ^ (c >> 1) if c & 1 else c >> 1
        table.append(c)
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = (keys[0] >> 8) ^ table[(keys[0] ^ byte) & 0xFF]
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = (keys[2] >> 8) ^ table[(keys[2] ^ (keys[1] >> 24)) & 0xFF]

    for byte in PASSWORD:
        update(byte)
    plain = os.urandom(11) + bytes([crc >> 24]) + data
    out = bytearray()
    for byte in plain:
        t = (keys[2] | 2) & 0xFFFF
        out.append(byte ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(byte)
    return bytes(out)


def winzip_aes(data):
    """AE-2 with AES-256: salt, password verifier, CTR data (little-endian counter from 1) and
    the first 10 bytes of the HMAC-SHA1 of the encrypted data."""
    salt = os.urandom(16)
    keys = hashlib.pbkdf2_hmac("sha1", PASSWORD, salt, 1000, 66)
    blocks = b"".join((n + 1).to_bytes(16, "little") for n in range((len(data) + 15) // 16))
    encryptor = Cipher(algorithms.AES(keys[:32]), modes.ECB()).encryptor()
    stream = encryptor.update(blocks) + encryptor.finalize()
    encrypted = bytes(a ^ b for a, b in zip(data, stream))
    mac = hmac.new(keys[32:64], encrypted, hashlib.sha1).digest()[:10]
    return salt + keys[64:66] + encrypted + mac


def zip_of_one(name, stored, method, flags, crc, size, extra=b""):
    """A zip of one member whose stored bytes are given, without a data descriptor."""
    name = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x21, crc,
                        len(stored), size, len(name), len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, flags, method, 0, 0x21, crc,
                          len(stored), size, len(name), len(extra), 0, 0, 0, 0o100644 << 16,
                          0) + name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(stored), 0)
    return local + stored + central + end


def zstd_seeds(out, tmp):
    member = tmp / "z.jpg"
    member.write_bytes(TEXT)
    subprocess.run(["zstd", "-q", "-f", str(member), "-o", str(tmp / "z.zst")],
                   check=True)
    packed = (tmp / "z.zst").read_bytes()
    crc = zlib.crc32(TEXT)
    size = len(TEXT)
    (out / "zstd.zip").write_bytes(zip_of_one("a.jpg", packed, ZSTD, 0, crc, size))
    (out / "zstd-zipcrypto.zip").write_bytes(
        zip_of_one("a.jpg", zipcrypto(packed, crc), ZSTD, 1, crc, size))
    aes_field = struct.pack("<HHHHBH", 0x9901, 7, 2, 0x4541, 3, ZSTD)
    (out / "zstd-aes.zip").write_bytes(
        zip_of_one("a.jpg", winzip_aes(packed), 99, 1, 0, size, aes_field))


# ---- decode_png ----

BOX = 0x08  # the control byte's box bit (decode_format.h)
FIX_CRCS = 0x10  # decode_png's variant bit: chunk CRCs set right by the target


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def samples(width, height, channels, depth):
    """Gradients with a few edges: every filter has work to do, and the data stays small."""
    out = bytearray()
    top = (1 << depth) - 1
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                value = (x * (3 + c) + y * (5 - c) + (40 if (x // 7 + y // 5) % 3 == 0 else 0))
                value = value * top // 255 if depth != 8 else value
                value %= top + 1
                out += value.to_bytes(depth // 8, "big") if depth >= 8 else bytes([value])
    return bytes(out)


def packed_rows(data, width, height, channels, depth):
    """Rows of samples of less than 8 bits packed into bytes, as PNG keeps them."""
    if depth >= 8:
        row = width * channels * depth // 8
        return [data[y * row:(y + 1) * row] for y in range(height)]
    rows = []
    for y in range(height):
        bits = 0
        count = 0
        row = bytearray()
        for x in range(width):
            bits = (bits << depth) | data[y * width + x]
            count += depth
            if count == 8:
                row.append(bits)
                bits = count = 0
        if count:
            row.append(bits << (8 - count))
        rows.append(bytes(row))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(rows, bpp, first_filter=0):
    """Each row behind its filter byte, the filters taken in turn (0 none ... 4 Paeth)."""
    out = bytearray()
    prior = bytes(len(rows[0])) if rows else b""
    for y, row in enumerate(rows):
        kind = (first_filter + y) % 5
        line = bytearray()
        for i, value in enumerate(row):
            left = row[i - bpp] if i >= bpp else 0
            up = prior[i]
            upper_left = prior[i - bpp] if i >= bpp else 0
            predictor = [0, left, up, (left + up) // 2, paeth(left, up, upper_left)][kind]
            line.append((value - predictor) & 0xFF)
        out += bytes([kind]) + line
        prior = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png(width, height, colour_type, depth=8, interlaced=False, parts=3, empty_part=False,
        before_data=()):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    data = samples(width, height, channels, depth)
    if colour_type == 3:
        data = bytes(v % 16 for v in data)  # the seeds' palettes have 16 entries
    bpp = max(1, channels * depth // 8)
    sample_bytes = max(1, depth // 8)
    if interlaced:
        stream = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if not xs or not ys:
                continue
            if depth < 8:
                sub = bytes(data[y * width + x] for y in ys for x in xs)
            else:
                pixel = channels * sample_bytes
                sub = b"".join(data[(y * width + x) * pixel:(y * width + x + 1) * pixel]
                               for y in ys for x in xs)
            stream += filtered(packed_rows(sub, len(xs), len(ys), channels, depth), bpp)
    else:
        stream = filtered(packed_rows(data, width, height, channels, depth), bpp)
    packed = zlib.compress(stream, 9)
    step = max(1, len(packed) // parts + 1)
    pieces = [packed[i:i + step] for i in range(0, len(packed), step)]
    if empty_part:
        pieces.insert(1, b"")
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    for kind, payload in before_data:
        out += chunk(kind, payload)
    for piece in pieces:
        out += chunk(b"IDAT", piece)
    return out + chunk(b"IEND", b"")


def png_seeds(out):
    profile = (ROOT / "fuzz/corpus/decode_icc/rgb-gamma-1.8.icc").read_bytes()[1:]
    palette = bytes(v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 40) % 256))
    seeds = {
        # The one-pass path's layouts, fitted while decoding.
        "rgb-just-past-the-box": png(65, 49, 2, empty_part=True),
        "grey-twice-the-box": png(128, 97, 0, parts=5),
        "rgb-wide-strip": png(300, 6, 2),
        "grey-tall-strip": png(5, 240, 0),
        "grey-one-column": png(1, 200, 0, parts=1),
        "rgb-one-row": png(200, 1, 2, parts=1),
        "rgb-suggested-palette-and-profile": png(
            90, 70, 2, before_data=[(b"iCCP", b"gamma 1.8\0\0" + zlib.compress(profile)),
                                    (b"PLTE", palette)]),
        # libpng's layouts, fitted after decoding.
        "palette-past-the-box": png(80, 60, 3, before_data=[(b"PLTE", palette)]),
        "palette-4-bit-past-the-box": png(70, 50, 3, depth=4, before_data=[(b"PLTE", palette)]),
        "grey-alpha-past-the-box": png(96, 50, 4),
        "rgba-past-the-box": png(70, 70, 6),
        "rgb-16-bit-past-the-box": png(70, 52, 2, depth=16),
        "rgb-interlaced-past-the-box": png(75, 55, 2, interlaced=True),
        "rgb-transparency-key-past-the-box": png(
            80, 50, 2, before_data=[(b"tRNS", struct.pack(">HHH", 3, 5, 40))]),
        "grey-2-bit-interlaced-past-the-box": png(66, 66, 0, depth=2, interlaced=True),
    }
    for name, data in seeds.items():
        (out / f"seed-{name}").write_bytes(bytes([BOX | FIX_CRCS]) + data)


def main():
    target, out = sys.argv[1], pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    if target == "zip":
        with tempfile.TemporaryDirectory() as tmp:
            seven_zip_seeds(out, pathlib.Path(tmp))
            zstd_seeds(out, pathlib.Path(tmp))
    elif target == "decode_png":
        png_seeds(out)
    else:
        sys.exit(f"make_seeds: no seeds made here for {target}")


if __name__ == "__main__":
    main()
