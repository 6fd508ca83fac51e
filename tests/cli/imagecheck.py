# Reads PNG and TIFF files with the standard library alone and checks their
# samples against the simulated camera's pattern v = (x + 2y + c) mod 2^bits.
# Prints one line per file: "NAME format depth sbit c" or "NAME mismatch ...".
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, sbit = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"sBIT":
            sbit = body[0]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert colour == 0, "not gray"
    raw = zlib.decompress(idat)
    bpp = depth // 8
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append(line)
        prev = line
    fmt = ">%d%s" % (width, "B" if bpp == 1 else "H")
    values = [struct.unpack(fmt, bytes(r)) for r in rows]
    return "png", width, height, depth, sbit, values


def read_tiff(data):
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (first,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[first:first + 2])
    tags = {}
    for i in range(count):
        entry = data[first + 2 + 12 * i:first + 14 + 12 * i]
        tag, kind, n = struct.unpack(order + "HHI", entry[:8])
        size = {3: 2, 4: 4}.get(kind, 1)
        fmt = order + "%d%s" % (n, {3: "H", 4: "I"}.get(kind, "B"))
        if n * size <= 4:
            tags[tag] = struct.unpack(fmt, entry[8:8 + n * size])
        else:
            (at,) = struct.unpack(order + "I", entry[8:12])
            tags[tag] = struct.unpack(fmt, data[at:at + n * size])
    width, height, depth = tags[256][0], tags[257][0], tags[258][0]
    assert tags.get(259, (1,))[0] == 1, "compressed"
    assert tags.get(277, (1,))[0] == 1, "not one sample per pixel"
    pixels = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
    fmt = order + "%d%s" % (width, "B" if depth == 8 else "H")
    row = width * depth // 8
    values = [struct.unpack(fmt, pixels[y * row:(y + 1) * row]) for y in range(height)]
    return "tiff", width, height, depth, None, values


def main():
    bits = int(sys.argv[1])
    for name in sys.argv[2:]:
        data = open(name, "rb").read()
        kind, width, height, depth, sbit, values = (read_png if data[:4] == b"\x89PNG" else read_tiff)(data)
        shift = depth - sbit if sbit else 0
        mask = (1 << bits) - 1
        c = values[0][0] >> shift
        bad = None
        for y in range(height):
            for x in range(width):
                v = values[y][x]
                # A scaled sample repeats its top bits below the true depth.
                if shift and v != ((v >> shift) << shift | (v >> shift) >> (2 * sbit - depth)):
                    bad = bad or (x, y, v, "scaling")
                if (v >> shift) != (x + 2 * y + c) & mask:
                    bad = bad or (x, y, v, "pattern")
        if bad:
            print(name, "mismatch", *bad)
        else:
            print(name, kind, "%dx%d" % (width, height), depth, sbit or 0, c)


main()
