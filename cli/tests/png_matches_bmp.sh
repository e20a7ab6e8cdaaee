#!/usr/bin/env bash
# The same frame saved by the tool as PNG (the name decides) and as BMP: the PNG, decoded here
# with Python's zlib alone, holds the BMP's pixels; the colour scheme reaches both files.
#   png_matches_bmp.sh CLI WORKDIR [EMULATOR]
set -eu
cli=$1
work=$2
emulator=${3:-}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
common=(render --view -1,2,-1.5,1.5 --size 201x150 --colors 512 --method cpp --threads 3 --palette fire)
$emulator "$cli" "${common[@]}" --out frame.bmp >/dev/null
$emulator "$cli" "${common[@]}" --out Frame.PNG >/dev/null
$emulator "$cli" render --view -1,2,-1.5,1.5 --size 201x150 --colors 512 --method cpp --threads 3 --out standard.bmp >/dev/null
python3 - <<'PY'
import struct, sys, zlib

def png_rgb(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, 'bad CRC in ' + kind.decode()
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), header
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            else: assert kind == 0, kind
        rows.append(bytes(line))
        previous = line
    return width, height, rows

def bmp_rgb(path):
    data = open(path, 'rb').read()
    width, height = struct.unpack('<ii', data[18:26])
    rows = []
    for row in range(height - 1, -1, -1):  # bottom-up
        line = data[54 + row * width * 4:54 + (row + 1) * width * 4]
        rows.append(b''.join(bytes((line[j + 2], line[j + 1], line[j])) for j in range(0, len(line), 4)))
    return width, height, rows

png = png_rgb('Frame.PNG')
bmp = bmp_rgb('frame.bmp')
standard = bmp_rgb('standard.bmp')
assert png[:2] == (204, 150), png[:2]
assert png == bmp, 'the PNG differs from the BMP'
assert bmp != standard, 'the scheme did not reach the file'
print('PNG equals BMP:', png[0], 'x', png[1])
PY
