# Interlaced (Adam7) grey PNG files of 1, 2 and 4 bits, each with a tRNS value that is not 0,
# written byte by byte with zlib; NAME.solid beside each holds its solid pixels ('#', top row
# first), then a blank line and those with "/I": opaque (not the tRNS value) and darker than half,
# or not darker than half.
import struct, zlib

PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2)]

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

def write(name, depth, key, width, height):
    top = (1 << depth) - 1
    value = [[(x * x + 3 * y + x * y // 2) % (top + 1) for x in range(width)] for y in range(height)]
    raw = b''
    for x0, y0, dx, dy in PASSES:
        columns = list(range(x0, width, dx))
        if not columns:
            continue
        for y in range(y0, height, dy):
            bits = ''.join(format(value[y][x], '0%db' % depth) for x in columns)
            bits += '0' * (-len(bits) % 8)
            raw += b'\0' + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    ihdr = struct.pack('>IIBBBBB', width, height, depth, 0, 0, 0, 1)
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'tRNS', struct.pack('>H', key)) +
           chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
    open(name, 'wb').write(png)
    blocks = []
    for invert in (False, True):
        blocks.append(''.join(
            ''.join('#' if v != key and (2 * v >= top) == invert else '.' for v in row) + '\n'
            for row in value))
    open(name + '.solid', 'w').write('\n'.join(blocks))

write('grey1-key1.png', 1, 1, 11, 10)
write('grey2-key1.png', 2, 1, 11, 10)
write('grey2-key2.png', 2, 2, 11, 10)
write('grey4-key5.png', 4, 5, 11, 10)
