// The floor of a JPEG, GIF, TIFF or WebP conversion: the file decoded once by its own library,
// the rows thrown away, as inflate_floor is for PNG. No reader through that library can do less.
// A BMP or PAM file, which is read by hand, is only read.
//
// Usage: decode_floor FILE
// clang-format off
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>
// clang-format on

namespace {

int Jpeg(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  // The standard error manager prints a message and exits the process on a fatal decoding error,
  // so control doesn't come back here after one.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // output_width and output_components are set by jpeg_start_decompress, so the buffer can only be
  // sized after it. A 640-pixel RGB picture needs 640 * 3 = 1920 samples.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(cinfo.output_width) *
                           static_cast<std::size_t>(cinfo.output_components));
  // jpeg_read_scanlines advances output_scanline itself. jpeg_finish_decompress expects every row
  // to have been read first.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return 0;
}

int Gif(const char* path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path, &error);
  if (gif == nullptr) return 1;
  GifRecordType record;
  // Walks the records up to the first image or the trailer, so later frames of an animation are
  // not decoded. An extension's blocks must be read through to the null block before the next
  // record type can be read.
  do {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return 1;
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      DGifGetExtension(gif, &code, &block);
      while (block != nullptr) DGifGetExtensionNext(gif, &block);
    }
  } while (record != IMAGE_DESC_RECORD_TYPE && record != TERMINATE_RECORD_TYPE);
  if (record == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) != GIF_ERROR) {
    // The extra element keeps the buffer from being empty when the width is 0.
    std::vector<GifPixelType> line(static_cast<std::size_t>(gif->Image.Width) + 1);
    for (int y = 0; y < gif->Image.Height; ++y) DGifGetLine(gif, line.data(), gif->Image.Width);
  }
  DGifCloseFile(gif, &error);
  return 0;
}

int Tiff(const char* path) {
  // The "m" turns off memory mapping, so the file comes in through ordinary reads.
  TIFF* tif = TIFFOpen(path, "rm");
  if (tif == nullptr) return 1;
  std::uint32_t height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // libtiff refuses scanline reads on a tiled file, so the two layouts need separate loops.
  if (TIFFIsTiled(tif)) {
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
      TIFFReadEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size()));
    }
  } else {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t y = 0; y < height; ++y) TIFFReadScanline(tif, line.data(), y, 0);
  }
  TIFFClose(tif);
  return 0;
}

// Gives an empty vector for an unopenable file as well as for an empty one; main turns both into
// exit status 1.
std::vector<std::uint8_t> Bytes(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  std::uint8_t block[1 << 16];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    bytes.insert(bytes.end(), block, block + got);
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_floor FILE\n");
    return 2;
  }
  // Zeroed so that a file shorter than 12 bytes, or one that can't be opened, is compared against
  // defined bytes.
  std::uint8_t head[12] = {};
  if (std::FILE* file = std::fopen(argv[1], "rb")) {
    if (std::fread(head, 1, sizeof head, file) == 0) return 1;
    std::fclose(file);
  }
  if (head[0] == 0xff && head[1] == 0xd8) return Jpeg(argv[1]);
  if (std::memcmp(head, "GIF8", 4) == 0) return Gif(argv[1]);
  // The big-endian mark contains a NUL, which memcmp compares like any other byte.
  if (std::memcmp(head, "II*", 3) == 0 || std::memcmp(head, "MM\0*", 4) == 0) return Tiff(argv[1]);
  const std::vector<std::uint8_t> bytes = Bytes(argv[1]);
  // Bytes 4 to 7 hold the RIFF size, so the format name starts at 8 and ends with head's twelfth
  // byte.
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    int width, height;
    std::uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
    if (rgba == nullptr) return 1;
    WebPFree(rgba);
  }
  return bytes.empty() ? 1 : 0;
}
