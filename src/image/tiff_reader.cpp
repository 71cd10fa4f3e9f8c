/*
 * Decodes a TIFF picture through libtiff and hands its rows, from the top down, to a
 * TopFirstPicture. The libtiff callbacks share one Stream, which holds the read position, the
 * first error text and a failure thrown by the file. OpenTiff reads the tags, refuses layouts it
 * does not handle and settles how samples are unpacked before the first row. Tiles are joined into
 * bands of full-width rows and strips are read line by line; either way a row then goes on
 * unchanged or through Unpack.
 */
#include "image/tiff_reader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/sample_rows.h"

namespace kubify {

namespace {

// Borrows the file and must outlive the TIFF handle, because libtiff calls back with its address
// until the handle is closed.
struct Stream {
  InputFile* file;
  std::int64_t offset = 0;
  std::optional<FatalFailure> failure = std::nullopt;  // kept while libtiff is in the way
  std::string reason = {};                             // libtiff's first error
};

// A C++ exception must not unwind through libtiff's C frames, so a failure is stored here and
// becomes -1. Later reads then fail at once without touching the file, and OpenTiff throws the
// stored failure when it has control again.
tmsize_t ReadProc(thandle_t handle, void* bytes, tmsize_t length) {
  auto* stream = static_cast<Stream*>(handle);
  if (stream->failure) return -1;
  try {
    const std::size_t got = stream->file->ReadAt(stream->offset, static_cast<unsigned char*>(bytes),
                                                 static_cast<std::size_t>(length));
    stream->offset += static_cast<std::int64_t>(got);
    return static_cast<tmsize_t>(got);
  } catch (const FatalFailure& failure) {
    stream->failure = failure;
    return -1;
  }
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
// Only moves the stored position. Nothing is sought in the file itself, as ReadProc passes an
// explicit offset to each read.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* stream = static_cast<Stream*>(handle);
  const auto at = static_cast<std::int64_t>(offset);
  if (whence == SEEK_SET) stream->offset = at;
  if (whence == SEEK_CUR) stream->offset += at;
  if (whence == SEEK_END) stream->offset = stream->file->Length() + at;
  return static_cast<toff_t>(stream->offset);
}
// Closing the TIFF leaves the file open, since it belongs to OpenTiff's caller.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) {
  return static_cast<toff_t>(static_cast<Stream*>(handle)->file->Length());
}
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Later errors are often consequences of the first, so only the first is kept. Text beyond 511
// characters is cut. Returning 1 tells libtiff that the error is handled, which keeps it from the
// global handler.
int KeepError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
  auto* stream = static_cast<Stream*>(user);
  if (stream->reason.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    stream->reason =
        module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  return 1;
}
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// How stored samples become the rows' samples: all of them 16 bits, on 0 to `max`.
struct Unpacking {
  std::int64_t width;
  int bits;
  // May be more than the colours and alpha together; Unpack steps over the samples it does not
  // use.
  int perPixel;      // stored samples a pixel
  int colours;       // 1 (grey or palette index) or 3
  int alphaAt = -1;  // the stored sample that is alpha, or -1
  bool associated = false;
  bool minIsWhite = false;
  // Points into memory that libtiff owns, valid while the TIFF stays open.
  const std::uint16_t* palette[3] = {};  // for palette pictures
  std::uint32_t max = 0;                 // of the rows' samples
};

// Stored sample `i` of a row of samples of `bits` bits, the first in a byte's top bits.
std::uint32_t StoredSample(const std::uint8_t* row, std::int64_t i, int bits) {
  if (bits == 8) return row[i];
  if (bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);  // libtiff gives host order
    return v;
  }
  // Collects the value bit by bit, so a sample may straddle bytes. With 4 bits, sample 3 starts at
  // bit 12 and is the low half of row[1]; with 12 bits, sample 1 starts at bit 12 and runs to the
  // end of row[2].
  const std::int64_t bit = i * bits;
  std::uint32_t value = 0;
  for (int k = 0; k < bits; ++k) {
    const std::int64_t b = bit + k;
    value = value << 1 | (row[b / 8] >> (7 - b % 8) & 1);
  }
  return value;
}

// Writes the colours of each pixel first and its alpha last. `out` needs room for width times
// outPerPixel samples.
void Unpack(const Unpacking& u, const std::uint8_t* stored, std::uint16_t* out) {
  const int outPerPixel = (u.palette[0] != nullptr ? 3 : u.colours) + (u.alphaAt >= 0 ? 1 : 0);
  const std::uint32_t storedMax = (std::uint32_t{1} << u.bits) - 1;
  for (std::int64_t x = 0; x < u.width; ++x) {
    const std::int64_t first = x * u.perPixel;
    std::uint32_t c[4];
    int n = 0;
    if (u.palette[0] != nullptr) {
      const std::uint32_t index = StoredSample(stored, first, u.bits);
      for (int k = 0; k < 3; ++k) c[n++] = u.palette[k][index];
    } else {
      for (int k = 0; k < u.colours; ++k) {
        const std::uint32_t v = StoredSample(stored, first + k, u.bits);
        // Turns the scale round so that 0 is black: a 4-bit 3 becomes 15 - 3 = 12.
        c[n++] = u.minIsWhite ? storedMax - v : v;
      }
    }
    if (u.alphaAt >= 0) {
      const std::uint32_t a = StoredSample(stored, first + u.alphaAt, u.bits);
      // Associated colours are already multiplied by alpha, and this divides it out with rounding.
      // In 8 bits, colour 64 under alpha 128 gives (64 * 255 + 64) / 128 = 128. A colour above its
      // alpha is held at storedMax, and alpha 0 skips the division. Even at 16 bits the largest
      // sum, 65535 * 65535 + 32767, fits in 32 bits.
      if (u.associated && a != 0) {
        for (int k = 0; k < n; ++k) c[k] = std::min(storedMax, (c[k] * storedMax + a / 2) / a);
      }
      c[n++] = a;
    }
    for (int k = 0; k < outPerPixel; ++k)
      out[x * outPerPixel + k] = static_cast<std::uint16_t>(c[k]);
  }
}

}  // namespace

// Accepts both byte orders of classic TIFF, whose version number 42 is the character '*'. BigTIFF
// has 43 there and does not match.
bool HasTiffSignature(const std::uint8_t* bytes, std::size_t count) {
  return count >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0);
}

OpenedImage OpenTiff(InputFile& file, const SolidRule& rule) {
  Stream stream{&file};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> open(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(open.get(), KeepError, &stream);
  TIFFOpenOptionsSetWarningHandlerExtR(open.get(), IgnoreWarning, &stream);
  // The "m" in the mode turns memory mapping off, so file data arrives through ReadProc. `owner`
  // is declared after `stream` and is therefore closed before it goes away.
  std::unique_ptr<TIFF, TiffClose> owner(TIFFClientOpenExt("image", "rm", &stream, ReadProc,
                                                           WriteProc, SeekProc, CloseProc, SizeProc,
                                                           MapProc, UnmapProc, open.get()));
  TIFF* tif = owner.get();
  // A failure of the file outranks libtiff's complaint about it: it is thrown, while bad content
  // comes back as a refusal. The fallback text serves only when libtiff reported nothing.
  const auto damaged = [&](const char* fallback) -> OpenedImage {
    if (stream.failure) throw *stream.failure;
    return Refused(ImageRefusal::Kind::kDamaged, stream.reason.empty() ? fallback : stream.reason);
  };
  if (tif == nullptr) return damaged("TIFF header cannot be read");

  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, perPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  // An absent tag leaves its variable alone, so a missing width or height stays 0 and is refused
  // below.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    return Refused(ImageRefusal::Kind::kDamaged, "TIFF image has no photometric interpretation");
  }
  if (width > kMaxSide || height > kMaxSide) return TooLarge(width, height);
  if (width == 0 || height == 0)
    return Refused(ImageRefusal::Kind::kDamaged, "TIFF image of no pixels");
  // Has libtiff's JPEG codec convert to RGB. This must come before the tile and scanline sizes are
  // asked for, because they depend on the colour mode.
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if ((!grey && !palette && photometric != PHOTOMETRIC_RGB) || bits < 1 || bits > 16 ||
      planar != PLANARCONFIG_CONTIG || perPixel < colours || (palette && bits > 8)) {
    return Refused(ImageRefusal::Kind::kDamaged,
                   "TIFF of photometric " + std::to_string(photometric) + ", " +
                       std::to_string(perPixel) + " samples of " + std::to_string(bits) +
                       " bits, planar " + std::to_string(planar) + " is not read");
  }

  Unpacking u{width, bits, perPixel, colours};
  u.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  // Palette entries are 16-bit whatever the size of the index; other samples keep their stored
  // scale, so 4 bits give 15.
  u.max = palette ? 65535 : (std::uint32_t{1} << bits) - 1;
  std::uint16_t extras = 0;
  std::uint16_t* kinds = nullptr;
  // Only the first extra sample is considered. It directly follows the colours, hence alphaAt =
  // colours; an extra sample of another kind is ignored.
  if (perPixel > colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) &&
      extras > 0 && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
    u.alphaAt = colours;
    u.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  if (palette) {
    std::uint16_t *red, *green, *blue;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
      return damaged("TIFF palette missing");
    u.palette[0] = red;
    u.palette[1] = green;
    u.palette[2] = blue;
    if (u.alphaAt >= 0) u.max = 65535;
  }
  // Alpha of a palette picture is on the index's scale: not read.
  if (palette && u.alphaAt >= 0) u.alphaAt = -1;
  const bool hasAlpha = u.alphaAt >= 0;
  const SampleLayout layout = palette || colours == 3
                                  ? (hasAlpha ? SampleLayout::kRgba : SampleLayout::kRgb)
                                  : (hasAlpha ? SampleLayout::kGreyAlpha : SampleLayout::kGrey);
  // Must agree with the count that Unpack works out for itself, since `samples` is sized by it.
  const int outPerPixel = (palette ? 3 : colours) + (hasAlpha ? 1 : 0);
  // 8-bit samples stored as the rows want them go to the rule as they are.
  const bool asStored =
      bits == 8 && !palette && !u.minIsWhite && !u.associated && perPixel == outPerPixel;
  // The last layout field is true when the rows passed to AddRow are 16-bit samples and false when
  // they are bytes.
  TopFirstPicture picture(width, height, {layout, u.max, !asStored}, rule);
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * outPerPixel);

  if (TIFFIsTiled(tif)) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    const tmsize_t tileRowBytes = TIFFTileRowSize(tif);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || tileHeight > kMaxSide) {
      return damaged("TIFF tiles of no size");
    }
    // Rounds up to take in a partly used last tile: a width of 1000 with tiles of 256 gives 1255 /
    // 256 = 4.
    const std::int64_t tilesAcross = (width + tileWidth - 1) / tileWidth;
    // A row of tiles as rows of stored samples across the picture.
    const std::int64_t bandRowBytes = (std::int64_t{width} * perPixel * bits + 7) / 8;
    // A header may give tiles of any size; no real file needs a row of them this large.
    constexpr std::int64_t kLargestBand = std::int64_t{256} << 20;
    if (tileBytes > kLargestBand || bandRowBytes * tileHeight > kLargestBand) {
      return Refused(ImageRefusal::Kind::kDamaged, "TIFF tiles of more than 256 MiB a row");
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    std::vector<std::uint8_t> band(static_cast<std::size_t>(bandRowBytes * tileHeight + 8));
    for (std::uint32_t top = 0; top < height; top += tileHeight) {
      // The bit-by-bit copy below only sets ones, so bits left from the previous band would show
      // through.
      std::fill(band.begin(), band.end(), 0);
      for (std::int64_t t = 0; t < tilesAcross; ++t) {
        const auto left = static_cast<std::uint32_t>(t * tileWidth);
        if (TIFFReadTile(tif, tile.data(), left, top, 0, 0) < 0)
          return damaged("TIFF tile cannot be read");
        // The last tile may reach past the right edge. In a width of 1000 with tiles of 256, tile
        // 3 starts at 768 and gives 232 columns; the rest is padding.
        const std::int64_t columns = std::min<std::int64_t>(tileWidth, width - left);
        for (std::uint32_t r = 0; r < tileHeight && top + r < height; ++r) {
          const std::uint8_t* from = tile.data() + r * tileRowBytes;
          std::uint8_t* to = band.data() + r * bandRowBytes;
          const std::int64_t start = left * std::int64_t{perPixel} * bits;
          const std::int64_t count = columns * perPixel * bits;
          // Whole bytes can be copied only when the piece starts and ends on byte boundaries. For
          // a 1-bit picture 20 wide with 16-wide tiles, the first tile copies 2 bytes, while the
          // second holds 4 bits and goes through the loop, starting at the top bit of to[2].
          if (start % 8 == 0 && count % 8 == 0) {
            std::memcpy(to + start / 8, from, static_cast<std::size_t>(count / 8));
          } else {
            for (std::int64_t b = 0; b < count; ++b) {
              if (from[b / 8] >> (7 - b % 8) & 1) to[(start + b) / 8] |= 0x80 >> ((start + b) % 8);
            }
          }
        }
      }
      // Rows can go on only now, as each needs its part from every tile across the band.
      for (std::uint32_t r = 0; r < tileHeight && top + r < height; ++r) {
        const std::uint8_t* stored = band.data() + r * bandRowBytes;
        if (asStored) {
          picture.AddRow(top + r, stored);
        } else {
          Unpack(u, stored, samples.data());
          picture.AddRow(top + r, samples.data());
        }
      }
    }
  } else {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)) + 8);
    // Rows are asked for in rising order, which suits compressed strips, where a row can be
    // reached only by decoding those before it.
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return damaged("TIFF row cannot be read");
      if (asStored) {
        picture.AddRow(y, line.data());
      } else {
        Unpack(u, line.data(), samples.data());
        picture.AddRow(y, samples.data());
      }
    }
  }
  // libtiff may carry on after a failed read and still report success, so the stored failure is
  // checked once more before the picture is finished.
  if (stream.failure) throw *stream.failure;
  return picture.Finish();
}

}  // namespace kubify
