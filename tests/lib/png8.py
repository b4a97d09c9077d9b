"""Reads 8-bit paletted PNG files (the program's screenshots, whose pixel indexes are the
console colour bytes) with nothing but zlib, and writes them back for golden updates."""
import os
import struct
import zlib


class Png8:
    def __init__(self, width, height, rows, palette):
        self.width = width
        self.height = height
        self.rows = rows          # list of bytes objects, one per row of pixel indexes
        self.palette = palette    # bytes, 3 per entry

    def pixel(self, x, y):
        return self.rows[y][x]


def _unfilter(filter_type, line, prior):
    out = bytearray(line)
    if filter_type == 0:
        return out
    for i in range(len(out)):
        left = out[i - 1] if i > 0 else 0
        up = prior[i]
        up_left = prior[i - 1] if i > 0 else 0
        if filter_type == 1:
            out[i] = (out[i] + left) & 0xFF
        elif filter_type == 2:
            out[i] = (out[i] + up) & 0xFF
        elif filter_type == 3:
            out[i] = (out[i] + (left + up) // 2) & 0xFF
        elif filter_type == 4:
            p = left + up - up_left
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
            pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
            out[i] = (out[i] + pred) & 0xFF
        else:
            raise ValueError(f"unknown PNG filter {filter_type}")
    return out


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, palette, header = 8, b"", b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type != 3 or interlace != 0:
        raise ValueError(f"{path}: not an 8-bit paletted, non-interlaced PNG")
    raw = zlib.decompress(idat)
    rows, prior = [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        line = _unfilter(raw[start], raw[start + 1:start + 1 + width], prior)
        rows.append(bytes(line))
        prior = line
    return Png8(width, height, rows, palette)


def write(path, image):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in image.rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 3, 0, 0, 0)))
        f.write(chunk(b"PLTE", image.palette))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def against_golden(shot, golden):
    """The picture in SHOT and the golden picture in GOLDEN, read as (got, want). With
    KIV_UPDATE_GOLDEN=1 in the environment the golden is first rewritten from SHOT, so
    that a comparison of the two passes and the new golden is left to be looked at."""
    got = read(shot)
    if os.environ.get("KIV_UPDATE_GOLDEN") == "1":
        write(golden, got)
    return got, read(golden)
