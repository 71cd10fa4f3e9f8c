# One asymmetric 12 by 7 picture, top row first: '#' black, '.' white, ' ' transparent black, 't'
# transparent white, 'h' and 'H' black at alpha 127 and 128, 'g' and 'G' grey 127 and 128, and
# red, green, blue, yellow and dark red; then every file written from it by Pillow, ImageMagick
# and netpbm, into the current folder. Run by tests/data/make-files and by image_formats_test.
set -e
/usr/bin/python3 - <<'PY'
from PIL import Image
rows = ["##  tt..rrgb", "#hH gG ..y d", "  #### bvv  ", "..#..#...#..", "####. hHh.##",
        "t rg Gb y  #", "#.........##"]
colour = {'#': (0,0,0,255), '.': (255,255,255,255), ' ': (0,0,0,0), 't': (255,255,255,0),
          'h': (0,0,0,127), 'H': (0,0,0,128), 'g': (127,127,127,255), 'G': (128,128,128,255),
          'r': (255,0,0,255), 'v': (0,255,0,255), 'b': (0,0,255,255), 'y': (200,200,0,255),
          'd': (128,0,0,255)}
im = Image.new('RGBA', (len(rows[0]), len(rows)))
im.putdata([colour[c] for row in rows for c in row])
im.save('master.png')
im.save('pil-rgba.png')
im.convert('RGB').save('pil-rgb.png')
im.convert('RGB').save('pil-rgb-trns.png', transparency=(255, 255, 255))
grey = im.convert('L')
grey.save('pil-l.png')
grey.save('pil-l-trns.png', transparency=0)
im.convert('LA').save('pil-la.png')
grey.point(lambda v: 255 if v >= 128 else 0).convert('1').save('pil-1.png')
grey.point(lambda v: v * 257, 'I').convert('I;16').save('pil-i16.png')
colours = sorted(set(im.getdata()))
p = Image.new('P', im.size)
p.putpalette([v for c in colours for v in c[:3]])
p.putdata([colours.index(c) for c in im.getdata()])
p.save('pil-p8.png', transparency=bytes(c[3] for c in colours), bits=8)
p.save('pil-p4.png', transparency=bytes(c[3] for c in colours), bits=4)
im.convert('RGB').quantize(4).save('pil-p2.png', bits=2)
im.convert('RGB').quantize(2).save('pil-p1.png', bits=1)
PY
C=/usr/bin/convert
$C master.png PNG8:im-png8.png
$C master.png PNG24:im-png24.png
$C master.png PNG32:im-png32.png
$C master.png PNG48:im-png48.png
$C master.png PNG64:im-png64.png
for d in 1 2 4 8 16; do
  $C master.png -colorspace gray -define png:color-type=0 -define png:bit-depth=$d im-grey$d.png
done
$C master.png -colorspace gray -define png:color-type=4 -define png:bit-depth=8 im-ga8.png
$C master.png -colorspace gray -define png:color-type=4 -define png:bit-depth=16 im-ga16.png
$C master.png -interlace PNG PNG32:im-rgba-interlaced.png
$C master.png -interlace PNG PNG64:im-rgba16-interlaced.png
$C master.png -interlace PNG PNG8:im-png8-interlaced.png
for d in 1 2; do
  $C master.png -colorspace gray -define png:color-type=0 -define png:bit-depth=$d \
    -interlace PNG im-grey$d-interlaced.png
done
pngtopam master.png >m.ppm
pngtopam -alpha master.png >a.pgm
ppmtopgm m.ppm >g.pgm
pnmtopng -alpha=a.pgm m.ppm >nb-p4-alpha.png
pnmtopng -force -alpha=a.pgm m.ppm >nb-rgba.png
pnmtopng -interlace -alpha=a.pgm m.ppm >nb-p4-interlaced.png
pnmtopng -transparent==rgb:ff/ff/ff m.ppm >nb-p4-trns.png
pnmtopng -force -transparent==rgb:ff/ff/ff m.ppm >nb-rgb-trns.png
pnmtopng -force -transparent==rgb:00/00/00 g.pgm >nb-grey-trns.png
pamdepth 65535 g.pgm | pnmtopng -force >nb-grey16.png
pgmtopbm -threshold g.pgm >raw.pbm
pnmtoplainpnm raw.pbm >plain.pbm
cp g.pgm raw255.pgm
pnmtoplainpnm g.pgm >plain255.pgm
cp m.ppm raw255.ppm
pnmtoplainpnm m.ppm >plain255.ppm
pamdepth 1 g.pgm >raw1.pgm
cat >pam.py <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
sys.stdout.buffer.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nENDHDR\n' % im.size)
sys.stdout.buffer.write(bytes(v for p in im.getdata() for v in p))
PY
for m in 1000 65535; do pamdepth $m g.pgm >raw$m.pgm; pnmtoplainpnm raw$m.pgm >plain$m.pgm; done
for m in 1 1000 65535; do pamdepth $m m.ppm >raw$m.ppm; pnmtoplainpnm raw$m.ppm >plain$m.ppm; done
