#!/usr/bin/env python3
"""Independent check of a PNG written by the toolkit: reads every chunk and its CRC, walks
the zlib stream's stored blocks by hand, verifies Adler-32 and, when given a file of the
expected RGB bytes (rows top to bottom), compares every pixel.

usage: png_check.py FILE.png [EXPECTED.rgb]
Prints "WIDTH HEIGHT BLOCK_LENGTHS" (comma-separated) and exits 0, or says what is wrong
on standard error and exits 1."""
import struct
import sys
import zlib


def fail(msg):
    sys.stderr.write("png_check: %s\n" % msg)
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            fail("truncated chunk at %d" % pos)
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        ctype = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            fail("truncated %r" % ctype)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in %r" % ctype)
        chunks.append((ctype, body))
        pos += 12 + length
    if [c[0] for c in chunks] != [b"IHDR", b"IDAT", b"IEND"]:
        fail("chunks %r" % [c[0] for c in chunks])
    if data[-12:] != b"\x00\x00\x00\x00IEND\xaeB`\x82":
        fail("bad IEND")
    ihdr = chunks[0][1]
    if len(ihdr) != 13:
        fail("IHDR length %d" % len(ihdr))
    width, height, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", ihdr)
    if (depth, ctype, comp, filt, inter) != (8, 2, 0, 0, 0):
        fail("IHDR fields %r" % ((depth, ctype, comp, filt, inter),))

    z = chunks[1][1]
    if z[:2] != b"\x78\x01":
        fail("zlib header %r" % z[:2])
    p, raw, blocks = 2, bytearray(), []
    while True:
        head = z[p]
        n, nn = struct.unpack("<HH", z[p + 1:p + 5])
        if head not in (0, 1) or n ^ 0xFFFF != nn:
            fail("bad stored block header at %d" % p)
        raw += z[p + 5:p + 5 + n]
        blocks.append(n)
        p += 5 + n
        if head == 1:
            break
        if n != 65535:
            fail("a block before the last holds %d bytes" % n)
    if p + 4 != len(z):
        fail("%d bytes after the last block" % (len(z) - p))
    (adler,) = struct.unpack(">I", z[p:p + 4])
    if zlib.adler32(bytes(raw)) & 0xFFFFFFFF != adler:
        fail("bad Adler-32")
    if zlib.decompress(z) != bytes(raw):
        fail("zlib disagrees with the stored blocks")

    row = 1 + 3 * width
    if len(raw) != height * row:
        fail("raw length %d, want %d" % (len(raw), height * row))
    pixels = bytearray()
    for y in range(height):
        if raw[y * row] != 0:
            fail("row %d has filter %d" % (y, raw[y * row]))
        pixels += raw[y * row + 1:(y + 1) * row]
    if len(sys.argv) > 2:
        want = open(sys.argv[2], "rb").read()
        if len(want) != len(pixels):
            fail("%d pixel bytes, want %d" % (len(pixels), len(want)))
        for i in range(0, len(want), 3):
            if pixels[i:i + 3] != want[i:i + 3]:
                x, y = (i // 3) % width, (i // 3) // width
                fail("pixel (%d, %d) is %r, want %r" % (x, y, bytes(pixels[i:i + 3]),
                                                       want[i:i + 3]))
    print("%d %d %s" % (width, height, ",".join(str(b) for b in blocks)))


main()
