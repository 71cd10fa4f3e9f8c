/*
 * Decodes a still WebP picture with libwebp's incremental decoder and passes its rows to a
 * TopFirstPicture as they become ready. The first piece of the file supplies the features that
 * decide the row layout, and is then the first data appended. A lossy file follows in further
 * pieces, while a lossless one is loaded whole before decoding. Content that cannot be decoded
 * comes back as a refusal.
 */
#include "image/webp_reader.h"

#include <webp/decode.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/sample_rows.h"

namespace kubify {

namespace {

struct DecoderDelete {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// libwebp's status in words.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "WebP decoder out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "WebP invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "WebP feature not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "WebP data cut short";
    default:
      return "WebP data cannot be decoded";
  }
}

OpenedImage Damaged(const char* reason) { return Refused(ImageRefusal::Kind::kDamaged, reason); }

}  // namespace

// Bytes 4 to 7 hold the RIFF size, which varies from file to file and is not compared.
bool HasWebpSignature(const std::uint8_t* bytes, std::size_t count) {
  return count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 &&
         std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

OpenedImage OpenWebp(InputFile& file, const SolidRule& rule) {
  std::vector<std::uint8_t> piece(1 << 16);
  std::size_t got = file.ReadAt(0, piece.data(), piece.size());
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(piece.data(), got, &features);
  if (status != VP8_STATUS_OK) return Damaged(StatusText(status));
  if (features.has_animation) return Damaged("animated WebP is not read");
  const std::int64_t width = features.width, height = features.height;
  if (width < 1 || height < 1) return Damaged("WebP picture of no pixels");

  // libwebp decodes a lossless picture again from its start at every piece that does not end it:
  // such a file is given whole, at once (it is smaller than the picture that libwebp keeps).
  if (features.format == 2) {
    piece.resize(static_cast<std::size_t>(file.Length()));
    got = file.ReadAt(0, piece.data(), piece.size());
  }
  const bool alpha = features.has_alpha != 0;
  // With no buffer given, the decoder allocates and owns the pixels, so row pointers are good only
  // while it lives.
  std::unique_ptr<WebPIDecoder, DecoderDelete> decoder(
      WebPINewRGB(alpha ? MODE_RGBA : MODE_RGB, nullptr, 0, 0));
  if (decoder == nullptr) return Damaged(StatusText(VP8_STATUS_OUT_OF_MEMORY));
  TopFirstPicture picture(width, height,
                          {alpha ? SampleLayout::kRgba : SampleLayout::kRgb, 255, false}, rule);
  std::int64_t offset = 0;
  std::int64_t done = 0;  // rows added
  for (;;) {
    // Appending copies the data into the decoder, which lets `piece` be reused for the next read.
    const VP8StatusCode step = WebPIAppend(decoder.get(), piece.data(), got);
    if (step != VP8_STATUS_OK && step != VP8_STATUS_SUSPENDED) return Damaged(StatusText(step));
    int lastRow = 0, w = 0, h = 0, stride = 0;
    const std::uint8_t* rgba = WebPIDecGetRGB(decoder.get(), &lastRow, &w, &h, &stride);
    if (rgba != nullptr) {
      // lastRow counts the rows ready from the top, and `done` carries over between pieces, so
      // each row is added once. If lastRow is 16 and then 40, rows 0 to 15 are added first and 16
      // to 39 next.
      for (; done < lastRow; ++done) picture.AddRow(done, rgba + done * stride);
    }
    // Checked after the rows are taken, because the step that completes the picture can also
    // deliver its last rows.
    if (step == VP8_STATUS_OK) break;
    offset += static_cast<std::int64_t>(got);
    got = file.ReadAt(offset, piece.data(), piece.size());
    // The decoder still wants data but the file has ended.
    if (got == 0) return Damaged(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
  }
  if (done < height) return Damaged(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
  return picture.Finish();
}

}  // namespace kubify
