#!/usr/bin/env python3
"""Independent check of a PNG written by the toolkit: reads every chunk and its CRC, walks
the zlib stream's stored blocks by hand, verifies Adler-32 and, when given a file of the
expected RGB bytes (rows top to bottom), compares every pixel.

usage: png_check.py FILE.png [EXPECTED.rgb]
Prints "WIDTH HEIGHT BLOCK_LENGTHS" (comma-separated) and exits 0, or says what is wrong
on standard error and exits 1.

usage: png_check.py --run [EMULATOR...] PROGRAM
Runs the test program in an empty folder that BK_PNG_HANDOVER names ("."), where it leaves
each PNG it made as NAME.png with the pixels it must hold (NAME.rgb) and the line this
check must print for it (NAME.want); then checks them all. Exits 0 when the program passed
and every file is as its line says; the Windows build's program runs under Wine, which
cannot start this reader itself."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


class Bad(Exception):
    pass


def read_png(data, want=None):
    """The line for the PNG bytes data; want, when given, the RGB bytes it must hold."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Bad("bad signature")
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            raise Bad("truncated chunk at %d" % pos)
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        ctype = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise Bad("truncated %r" % ctype)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            raise Bad("bad CRC in %r" % ctype)
        chunks.append((ctype, body))
        pos += 12 + length
    if [c[0] for c in chunks] != [b"IHDR", b"IDAT", b"IEND"]:
        raise Bad("chunks %r" % [c[0] for c in chunks])
    if data[-12:] != b"\x00\x00\x00\x00IEND\xaeB`\x82":
        raise Bad("bad IEND")
    ihdr = chunks[0][1]
    if len(ihdr) != 13:
        raise Bad("IHDR length %d" % len(ihdr))
    width, height, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", ihdr)
    if (depth, ctype, comp, filt, inter) != (8, 2, 0, 0, 0):
        raise Bad("IHDR fields %r" % ((depth, ctype, comp, filt, inter),))

    z = chunks[1][1]
    if z[:2] != b"\x78\x01":
        raise Bad("zlib header %r" % z[:2])
    p, raw, blocks = 2, bytearray(), []
    while True:
        if p + 5 > len(z):
            raise Bad("stream ends inside a block header at %d" % p)
        head = z[p]
        n, nn = struct.unpack("<HH", z[p + 1:p + 5])
        if head not in (0, 1) or n ^ 0xFFFF != nn:
            raise Bad("bad stored block header at %d" % p)
        raw += z[p + 5:p + 5 + n]
        blocks.append(n)
        p += 5 + n
        if head == 1:
            break
        if n != 65535:
            raise Bad("a block before the last holds %d bytes" % n)
    if p + 4 != len(z):
        raise Bad("%d bytes after the last block" % (len(z) - p))
    (adler,) = struct.unpack(">I", z[p:p + 4])
    if zlib.adler32(bytes(raw)) & 0xFFFFFFFF != adler:
        raise Bad("bad Adler-32")
    if zlib.decompress(z) != bytes(raw):
        raise Bad("zlib disagrees with the stored blocks")

    row = 1 + 3 * width
    if len(raw) != height * row:
        raise Bad("raw length %d, want %d" % (len(raw), height * row))
    pixels = bytearray()
    for y in range(height):
        if raw[y * row] != 0:
            raise Bad("row %d has filter %d" % (y, raw[y * row]))
        pixels += raw[y * row + 1:(y + 1) * row]
    if want is not None:
        if len(want) != len(pixels):
            raise Bad("%d pixel bytes, want %d" % (len(pixels), len(want)))
        for i in range(0, len(want), 3):
            if pixels[i:i + 3] != want[i:i + 3]:
                x, y = (i // 3) % width, (i // 3) // width
                raise Bad("pixel (%d, %d) is %r, want %r" % (x, y, bytes(pixels[i:i + 3]),
                                                            want[i:i + 3]))
    return "%d %d %s" % (width, height, ",".join(str(b) for b in blocks))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_handed_over(folder):
    """The complaints about the files in folder; one when there are none."""
    names = sorted(n[:-5] for n in os.listdir(folder) if n.endswith(".want"))
    if not names:
        return ["the program left no PNG to check"]
    bad = []
    for name in names:
        base = os.path.join(folder, name)
        want_line = read(base + ".want").decode().strip()
        try:
            line = read_png(read(base + ".png"), read(base + ".rgb"))
        except (Bad, OSError) as e:
            bad.append("%s: %s" % (name, e))
            continue
        if line != want_line:
            bad.append("%s: %r, want %r" % (name, line, want_line))
        else:
            print("png_check: %s: %s" % (name, line))
    return bad


def run(command):
    with tempfile.TemporaryDirectory(prefix="png-handover-") as folder:
        env = dict(os.environ, BK_PNG_HANDOVER=".")
        rc = subprocess.call(command, cwd=folder, env=env)
        bad = check_handed_over(folder)
    for b in bad:
        sys.stderr.write("png_check: %s\n" % b)
    if rc != 0:
        sys.stderr.write("png_check: %s exited with %d\n" % (command[-1], rc))
    return 0 if rc == 0 and not bad else 1


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--run":
        return run(sys.argv[2:])
    try:
        want = read(sys.argv[2]) if len(sys.argv) > 2 else None
        print(read_png(read(sys.argv[1]), want))
    except Bad as e:
        sys.stderr.write("png_check: %s\n" % e)
        return 1
    return 0


sys.exit(main())
