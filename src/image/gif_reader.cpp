#include "image/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "image/packed_rows.h"
#include "image/sample_rows.h"

namespace kubify {

namespace {

// The file for giflib, which asks for a few bytes at a time: read in large blocks.
struct Stream {
  InputFile* file;
  std::int64_t offset = 0;  // of the next byte past the block
  std::vector<GifByteType> block = std::vector<GifByteType>(1 << 16);
  std::size_t at = 0;    // the next byte to give in `block`
  std::size_t held = 0;  // bytes in `block`
  // A failed read, kept while giflib is in the way.
  std::optional<FatalFailure> failure = std::nullopt;
};

int ReadStream(GifFileType* gif, GifByteType* bytes, int length) {
  auto* stream = static_cast<Stream*>(gif->UserData);
  int given = 0;
  while (given < length && !stream->failure) {
    if (stream->at == stream->held) {
      try {
        stream->held =
            stream->file->ReadAt(stream->offset, stream->block.data(), stream->block.size());
      } catch (const FatalFailure& failure) {
        stream->failure = failure;
        stream->held = 0;
      }
      stream->offset += static_cast<std::int64_t>(stream->held);
      stream->at = 0;
      if (stream->held == 0) break;
    }
    const int n = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(length - given), stream->held - stream->at));
    std::memcpy(bytes + given, stream->block.data() + stream->at, static_cast<std::size_t>(n));
    stream->at += static_cast<std::size_t>(n);
    given += n;
  }
  return given;
}

struct GifClose {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The first picture row of each interlace pass, and the step between its rows.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// A decoded picture with what the reader has to say about the file.
class NoticedSource final : public RowSource {
 public:
  NoticedSource(std::unique_ptr<RowSource> source, std::string notice)
      : source_(std::move(source)), notice_(std::move(notice)) {}
  std::int64_t Width() const override { return source_->Width(); }
  std::int64_t Height() const override { return source_->Height(); }
  ImageRows Rows(std::int64_t row) override { return source_->Rows(row); }
  std::string Notice() const override { return notice_; }

 private:
  std::unique_ptr<RowSource> source_;
  std::string notice_;
};

}  // namespace

bool HasGifSignature(const std::uint8_t* bytes, std::size_t count) {
  return count >= 6 &&
         (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

OpenedImage OpenGif(InputFile& file, const SolidRule& rule) {
  Stream stream{&file};
  int error = 0;
  std::unique_ptr<GifFileType, GifClose> owner(DGifOpen(&stream, ReadStream, &error));
  GifFileType* gif = owner.get();
  // The reason for the last failure of giflib, or the read that failed beneath it.
  const auto damaged = [&](int code) -> OpenedImage {
    if (stream.failure) throw *stream.failure;
    return Refused(ImageRefusal::Kind::kDamaged, GifErrorString(code));
  };
  if (gif == nullptr) return damaged(error);
  const std::int64_t width = gif->SWidth;
  const std::int64_t height = gif->SHeight;
  if (width < 1 || height < 1)
    return Refused(ImageRefusal::Kind::kDamaged, "GIF screen has no pixels");

  // Up to the first image: its graphics control extension says which index is transparent.
  int transparent = NO_TRANSPARENT_COLOR;
  GifRecordType record;
  for (;;) {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return damaged(gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record == TERMINATE_RECORD_TYPE) {
      return Refused(ImageRefusal::Kind::kDamaged, "GIF file holds no image");
    }
    int code;
    GifByteType* block;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return damaged(gif->Error);
    while (block != nullptr) {
      if (code == GRAPHICS_EXT_FUNC_CODE) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return damaged(gif->Error);
    }
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return damaged(gif->Error);
  const GifImageDesc& image = gif->Image;
  const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
  if (map == nullptr) return Refused(ImageRefusal::Kind::kDamaged, "GIF image has no colour table");
  // The image's part of the screen; what lies outside the screen is not seen.
  const std::int64_t left = image.Left, top = image.Top;
  const std::int64_t imageWidth = image.Width, imageHeight = image.Height;

  // Each index decided once by its colour, as a colour-table pixel of 8-bit samples; indexes
  // beyond the table are refused when used.
  constexpr std::uint8_t kSolid = 1, kBeyond = 2;
  std::uint8_t classOf[256];
  std::fill(std::begin(classOf), std::end(classOf), kBeyond);
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    classOf[i] = rule.Pixel(i == transparent ? 0 : 255, c.Red, c.Green, c.Blue, 255) ? kSolid : 0;
  }

  TopFirstPicture picture(width, height, {SampleLayout::kRgba, 255, false}, rule);
  std::vector<GifPixelType> line(static_cast<std::size_t>(std::max<std::int64_t>(imageWidth, 1)));
  // The screen outside the image is transparent.
  const bool outsideSolid = rule.Pixel(0, 0, 0, 0, 255);
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(picture.RowWords()));
  const std::int64_t shown = std::max<std::int64_t>(0, std::min(imageWidth, width - left));
  const auto addLine = [&](std::int64_t y) {
    if (y + top >= height) return true;
    std::uint8_t seen = 0;
    const auto inside = [&](std::int64_t x) {
      const std::uint8_t c = classOf[line[static_cast<std::size_t>(x)]];
      seen |= c;
      return (c & kSolid) != 0;
    };
    if (left == 0 && shown == width) {  // the image fills the screen's row: one pass
      PackBits(bits.data(), width, inside);
    } else {
      PackBits(bits.data(), width, [&](std::int64_t x) {
        return x < left || x >= left + shown ? outsideSolid : inside(x - left);
      });
    }
    if (seen & kBeyond) return false;
    picture.AddBits(y + top, bits.data());
    return true;
  };
  const int passes = image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const std::int64_t start = image.Interlace ? kPassStart[pass] : 0;
    const std::int64_t step = image.Interlace ? kPassStep[pass] : 1;
    for (std::int64_t y = start; y < imageHeight; y += step) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(imageWidth)) == GIF_ERROR) {
        return damaged(gif->Error);
      }
      if (!addLine(y)) {
        return Refused(ImageRefusal::Kind::kDamaged, "GIF pixel beyond its colour table");
      }
    }
  }

  // Rows of the screen above and below the image, when transparent pixels are solid.
  if (outsideSolid) {
    PackBits(bits.data(), width, [](std::int64_t) { return true; });
    for (std::int64_t y = 0; y < height; ++y) {
      if (y < top || y >= top + imageHeight) picture.AddBits(y, bits.data());
    }
  }

  // Any later image is not converted, but said to be there; what follows the first image is not
  // needed whole.
  bool more = false;
  while (!more && DGifGetRecordType(gif, &record) != GIF_ERROR) {
    if (record == IMAGE_DESC_RECORD_TYPE) more = true;
    if (record != EXTENSION_RECORD_TYPE) break;
    int code;
    GifByteType* block;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
    while (block != nullptr && DGifGetExtensionNext(gif, &block) != GIF_ERROR) {
    }
    if (block != nullptr) break;
  }
  if (stream.failure) throw *stream.failure;
  std::unique_ptr<RowSource> source = picture.Finish();
  if (!more) return source;
  return std::make_unique<NoticedSource>(std::move(source),
                                         "several images; the first one converted");
}

}  // namespace kubify
