#!/usr/bin/python3
# Writes the JPEG, GIF, BMP, TIFF, WebP and PAM files of this folder, each NAME beside NAME.png:
# the same picture decoded by another decoder than kubify's (ImageMagick, libjpeg's djpeg,
# libwebp's dwebp, netpbm, or Pillow from the pixels that this script itself wrote by hand).
# Needs Pillow, ImageMagick, netpbm, libjpeg-turbo-progs, gifsicle, webp and libtiff-tools. Run in
# this folder: /usr/bin/python3 write-files.py
import os, struct, subprocess, zlib
from PIL import Image

def run(command):
    subprocess.run(command, shell=True, check=True)

# A CMYK JPEG's picture as RGB, exactly: each channel (255 - C)(255 - K) of 255 * 255, in a PAM
# file of that maxval beside it (a PNG would round it); Pillow reads the inks, Adobe's inverted
# values turned back.
def exact_cmyk_reference(path):
    cmyk = Image.open(path)
    assert cmyk.mode == 'CMYK'
    samples = []
    for c, m, y, k in cmyk.getdata():
        samples += [(255 - c) * (255 - k), (255 - m) * (255 - k), (255 - y) * (255 - k)]
    w, h = cmyk.size
    header = f'P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH 3\nMAXVAL 65025\nTUPLTYPE RGB\nENDHDR\n'
    open(path + '.pam', 'wb').write(header.encode() + b''.join(v.to_bytes(2, 'big') for v in samples))

# One asymmetric 12 by 7 picture, top row first: '#' black, '.' white, ' ' transparent black,
# 't' transparent white, 'h' and 'H' black at alpha 100 and 160, 'g' and 'G' greys 100 and 160,
# red, green, blue, yellow and dark red.
rows = ["##  tt..rrgb", "#hH gG ..y d", "  #### bvv  ", "..#..#...#..", "####. hHh.##",
        "t rg Gb y  #", "#.........##"]
colour = {'#': (0, 0, 0, 255), '.': (255, 255, 255, 255), ' ': (0, 0, 0, 0),
          't': (255, 255, 255, 0), 'h': (0, 0, 0, 100), 'H': (0, 0, 0, 160),
          'g': (100, 100, 100, 255), 'G': (160, 160, 160, 255), 'r': (255, 0, 0, 255),
          'v': (0, 255, 0, 255), 'b': (0, 0, 255, 255), 'y': (200, 200, 0, 255),
          'd': (128, 0, 0, 255)}
width, height = len(rows[0]), len(rows)
rgba = Image.new('RGBA', (width, height))
rgba.putdata([colour[c] for row in rows for c in row])
rgb = rgba.convert('RGB')
grey = rgb.convert('L')
bits = grey.point(lambda v: 255 if v >= 128 else 0).convert('1')
rgba.save('/tmp/master-rgba.png')
rgb.save('/tmp/master-rgb.png')
grey.save('/tmp/master-grey.png')
rgb.save('/tmp/master.ppm')
grey.save('/tmp/master.pgm')

# JPEG: baseline, progressive, grey, and CMYK as Pillow writes it (Adobe's inverted values).
run('cjpeg -quality 95 /tmp/master.ppm >jpeg-rgb.jpg')
run('cjpeg -quality 95 -progressive /tmp/master.ppm >jpeg-progressive.jpg')
run('cjpeg -quality 95 -grayscale /tmp/master.ppm >jpeg-grey.jpg')
run('cjpeg -quality 95 -sample 1x1 /tmp/master.ppm >jpeg-444.jpg')
rgb.convert('CMYK').save('jpeg-cmyk.jpg', quality=95)
for name in ['jpeg-rgb', 'jpeg-progressive', 'jpeg-grey', 'jpeg-444']:
    run(f'djpeg -pnm {name}.jpg | pnmtopng >{name}.jpg.png')
exact_cmyk_reference('jpeg-cmyk.jpg')

# GIF: Pillow's with a transparent index, ImageMagick's interlaced, gifsicle's two frames, and a
# local colour table.
rgba.save('gif-transparent.gif')
run('convert /tmp/master-rgb.png -interlace GIF gif-interlaced.gif')
run('gifsicle gif-transparent.gif gif-interlaced.gif >gif-two-frames.gif')
# The screen's own colour table taken out and given to the image instead.
data = bytearray(open('gif-interlaced.gif', 'rb').read())
flags = data[10]
table = 3 << ((flags & 7) + 1) if flags & 0x80 else 0
global_table = bytes(data[13:13 + table])
at = 13 + table
while data[at] != 0x2c:  # extensions before the image
    at += 2
    while data[at] != 0:
        at += data[at] + 1
    at += 1
descriptor = bytearray(data[at:at + 10])
descriptor[9] = (descriptor[9] & 0x40) | 0x80 | (flags & 7)
local = bytes(data[:10]) + bytes([flags & 0x70, data[11], data[12]]) + bytes(data[13 + table:at])
local += bytes(descriptor) + global_table + bytes(data[at + 10:])
open('gif-local-table.gif', 'wb').write(local)
# The transparent GIF's image at (2, 1) on a screen of 15 by 10: the screen outside it is
# transparent; the reference drawn from Pillow's reading of the image itself.
data = bytearray(open('gif-transparent.gif', 'rb').read())
struct.pack_into('<HH', data, 6, 15, 10)
flags = data[10]
at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
while data[at] != 0x2c:
    at += 2
    while data[at] != 0:
        at += data[at] + 1
    at += 1
struct.pack_into('<HH', data, at + 1, 2, 1)
open('gif-offset.gif', 'wb').write(data)
screen = Image.new('RGBA', (15, 10), (0, 0, 0, 0))
screen.paste(Image.open('gif-transparent.gif').convert('RGBA'), (2, 1))
screen.save('gif-offset.gif.png')
for name in ['gif-transparent', 'gif-interlaced', 'gif-local-table']:
    run(f'convert {name}.gif {name}.gif.png')
run('convert "gif-two-frames.gif[0]" gif-two-frames.gif.png')

# BMP: ImageMagick's of 24, 8, 4 and 1 bits, RLE8, 565 bitfields, the core header and 32 bits
# with an alpha mask; and by hand: top row first, RLE4, a 40-byte header with bitfields.
run('convert /tmp/master-rgb.png bmp3:bmp-24.bmp')
rgb.convert('P').save('bmp-8.bmp')
run('convert /tmp/master-grey.png -colors 16 bmp3:bmp-4.bmp')
run('convert /tmp/master-grey.png -monochrome bmp3:bmp-1.bmp')
run('convert /tmp/master-rgb.png -type palette -compress RLE bmp3:bmp-rle8.bmp')
run('convert /tmp/master-rgb.png -define bmp:subtype=RGB565 bmp:bmp-565.bmp')
run('convert /tmp/master-rgb.png bmp2:bmp-core.bmp')
run('convert /tmp/master-rgba.png bmp:bmp-32-alpha.bmp')
for name in ['bmp-24', 'bmp-8', 'bmp-4', 'bmp-1', 'bmp-rle8', 'bmp-565', 'bmp-core', 'bmp-32-alpha']:
    run(f'convert {name}.bmp {name}.bmp.png')

# A channel of `bits` bits on 0 to 255, its bits repeated from the top, as decoders widen them.
def widened(value, bits):
    wide, filled = 0, 0
    while filled < 8:
        wide, filled = wide << bits | value, filled + bits
    return wide >> (filled - 8)

def bmp(path, header, palette, pixels):
    data_offset = 14 + len(header) + len(palette)
    head = b'BM' + struct.pack('<IHHI', data_offset + len(pixels), 0, 0, data_offset)
    open(path, 'wb').write(head + header + palette + pixels)

def info_header(w, h, bpp, compression, image_size, colours=0, size=40):
    return struct.pack('<IiiHHIIiiII', size, w, h, 1, bpp, compression, image_size, 2835, 2835,
                       colours, 0)

stride24 = (width * 3 + 3) // 4 * 4
top_down = b''.join(bytes(v for x in range(width) for v in rgb.getpixel((x, y))[::-1]) +
                    b'\0' * (stride24 - 3 * width) for y in range(height))
bmp('bmp-top-down.bmp', info_header(width, -height, 24, 0, len(top_down)), b'', top_down)
rgb.save('bmp-top-down.bmp.png')

# RLE4 of the grey picture in 16 levels: runs, literal runs, a delta and the end of the bitmap.
levels = grey.point(lambda v: v // 17)
palette = b''.join(bytes([17 * i, 17 * i, 17 * i, 0]) for i in range(16))
stream = b''
for y in range(height - 1, -1, -1):
    row = [levels.getpixel((x, y)) for x in range(width)]
    if y == 0:  # the top row: a delta over its first four pixels, which stay index 0
        row[:4] = [0, 0, 0, 0]
        stream += b'\x00\x02\x04\x00'
        rest = row[4:]
    else:
        rest = row
    # literal run of the first 6 (or fewer) pixels, then encoded runs of one pixel each
    literal = rest[:6]
    packed = bytes((literal[i] << 4) | (literal[i + 1] if i + 1 < len(literal) else 0)
                   for i in range(0, len(literal), 2))
    stream += bytes([0, len(literal)]) + packed + (b'\0' if len(packed) % 2 else b'')
    for v in rest[6:]:
        stream += bytes([1, v << 4])
    stream += b'\x00\x00'
stream += b'\x00\x01'
bmp('bmp-rle4.bmp', info_header(width, height, 4, 2, len(stream), 16), palette, stream)
levels.point(lambda i: 17 * i).convert('L').save('/tmp/rle4.png')
drawn = Image.open('/tmp/rle4.png').convert('RGB')
for x in range(4):
    drawn.putpixel((x, 0), (0, 0, 0))
drawn.save('bmp-rle4.bmp.png')

# 16 bits, 40-byte header, bitfields after it: 4 bits of red, 6 of green, 6 of blue.
masks = (0xf000, 0x0fc0, 0x003f)
stride16 = (width * 2 + 3) // 4 * 4
pixels = b''
scaled = Image.new('RGB', (width, height))
for y in range(height - 1, -1, -1):
    for x in range(width):
        r, g, b = rgb.getpixel((x, y))
        r4, g6, b6 = r * 15 // 255, g * 63 // 255, b * 63 // 255
        pixels += struct.pack('<H', r4 << 12 | g6 << 6 | b6)
        scaled.putpixel((x, y), (widened(r4, 4), widened(g6, 6), widened(b6, 6)))
    pixels += b'\0' * (stride16 - 2 * width)
bmp('bmp-bitfields.bmp', info_header(width, height, 16, 3, len(pixels)),
    struct.pack('<III', *masks), pixels)
scaled.save('bmp-bitfields.bmp.png')

# 16 bits without bitfields (5 bits a channel) and 32 bits without an alpha mask, whose fourth
# byte is no alpha: BI_RGB, by hand.
pixels16 = b''
pixels32 = b''
scaled16 = Image.new('RGB', (width, height))
for y in range(height - 1, -1, -1):
    for x in range(width):
        r, g, b = rgb.getpixel((x, y))
        r5, g5, b5 = r * 31 // 255, g * 31 // 255, b * 31 // 255
        pixels16 += struct.pack('<H', r5 << 10 | g5 << 5 | b5)
        scaled16.putpixel((x, y), tuple(widened(v, 5) for v in (r5, g5, b5)))
        pixels32 += bytes([b, g, r, 0 if (x + y) % 2 else 255])
    pixels16 += b'\0' * (stride16 - 2 * width)
bmp('bmp-555.bmp', info_header(width, height, 16, 0, len(pixels16)), b'', pixels16)
scaled16.save('bmp-555.bmp.png')
bmp('bmp-32.bmp', info_header(width, height, 32, 0, len(pixels32)), b'', pixels32)
rgb.save('bmp-32.bmp.png')

# TIFF: ImageMagick's RGB, RGBA unassociated and associated, grey 8 and 16 bits, 4-bit grey,
# min-is-white bits, palette, LZW, JPEG, Group 4; tiffcp's tiles.
run('convert /tmp/master-rgb.png tiff-rgb.tif')
run('convert /tmp/master-rgba.png tiff-rgba.tif')
run('convert /tmp/master-rgba.png -define tiff:alpha=associated tiff-associated.tif')
run('convert /tmp/master-grey.png tiff-grey.tif')
run('convert /tmp/master-grey.png -depth 16 tiff-grey16.tif')
run('convert /tmp/master-rgb.png -depth 16 tiff-rgb16.tif')
run('convert /tmp/master-grey.png -depth 4 tiff-grey4.tif')
run('convert /tmp/master-grey.png -monochrome -define quantum:polarity=min-is-white '
    'tiff-min-is-white.tif')
run('convert /tmp/master-rgb.png -type palette tiff-palette.tif')
run('convert /tmp/master-rgb.png -compress lzw tiff-lzw.tif')
run('convert /tmp/master-rgb.png -compress jpeg -quality 95 tiff-jpeg.tif')
run('convert /tmp/master-grey.png -monochrome -compress group4 tiff-group4.tif')
run('tiffcp -t -w 16 -l 16 tiff-rgba.tif tiff-tiled.tif')
for name in ['tiff-rgb', 'tiff-rgba', 'tiff-associated', 'tiff-grey', 'tiff-grey16', 'tiff-rgb16',
             'tiff-grey4', 'tiff-min-is-white', 'tiff-palette', 'tiff-lzw', 'tiff-jpeg',
             'tiff-group4', 'tiff-tiled']:
    run(f'convert {name}.tif {name}.tif.png')

# WebP: cwebp's lossy, lossy with alpha and lossless with alpha.
run('cwebp -quiet -q 95 /tmp/master-rgb.png -o webp-lossy.webp')
run('cwebp -quiet -q 95 -exact /tmp/master-rgba.png -o webp-lossy-alpha.webp')
run('cwebp -quiet -lossless -exact /tmp/master-rgba.png -o webp-lossless.webp')
for name in ['webp-lossy', 'webp-lossy-alpha', 'webp-lossless']:
    run(f'dwebp -quiet {name}.webp -o {name}.webp.png')

# PAM: netpbm's of every tuple type, 16-bit grey, and BLACKANDWHITE_ALPHA by hand.
run('pngtopam -alphapam /tmp/master-rgba.png >pam-rgb-alpha.pam')
run('pngtopam /tmp/master-rgb.png | pamtopam >pam-rgb.pam')
run('pngtopam /tmp/master-grey.png | pamtopam >pam-grey.pam')
run('pngtopam /tmp/master-grey.png | pamdepth 65535 | pamtopam >pam-grey16.pam')
run('convert /tmp/master-rgba.png -colorspace gray /tmp/grey-alpha.png')
run('pngtopam -alphapam /tmp/grey-alpha.png >pam-grey-alpha.pam')
run('pngtopam /tmp/master-grey.png | pamthreshold -simple | pamtopam >pam-bw.pam')
alpha = [colour[c][3] >= 128 for row in rows for c in row]
white = [v >= 128 for v in grey.getdata()]
header = (f'P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 2\nMAXVAL 1\n# drawn by hand\n'
          'TUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n').encode()
open('pam-bw-alpha.pam', 'wb').write(header + bytes(v for w, a in zip(white, alpha)
                                                   for v in (int(w), int(a))))
for name in ['pam-rgb-alpha', 'pam-rgb', 'pam-grey', 'pam-grey16', 'pam-grey-alpha', 'pam-bw']:
    run(f'pamtopng {name}.pam >{name}.pam.png 2>/dev/null || pamrgbatopng {name}.pam >{name}.pam.png')
la = Image.new('LA', (width, height))
la.putdata([(255 if w else 0, 255 if a else 0) for w, a in zip(white, alpha)])
la.save('pam-bw-alpha.pam.png')
