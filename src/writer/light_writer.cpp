#include "writer/light_writer.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "writer/output_forms.h"
#include "writer/scene_syntax.h"
#include "writer/shared_pieces.h"

namespace kubify {

namespace {

// The mask's own text chunk: tEXt with this keyword, before the image data.
constexpr char kMaskKeyword[] = "Kubify mask";
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The isosurface's settings, chosen by measurement on noise, text and dithered pictures in
// POV-Ray 3.7: the front view is exact at every max_gradient tried (0.01 to 100), since a ray
// that meets a white cell starts inside the surface at the box's face; at 45 degrees walls of
// thin pieces are missed below max_gradient 4, which costs about 15% more render time than 0.5
// and comes within 20% of the differences at 100 (sampling at cell corners). Accuracy makes no
// difference there between .001 and .1.
constexpr std::string_view kSurfaceSettings =
    "    threshold .5\r\n"
    "    accuracy .01\r\n"
    "    max_gradient 4\r\n";

// A text for a POV-Ray string: its quote and its escape character escaped.
std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The bit-reversed byte: a row's solid bits come lowest column first, a PNG's pixels highest bit
// first.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((value >> bit) & 1) << (7 - bit);
    table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}();

// The mask picture, encoded by libspng as the rows come, into a byte store. A failure of the
// store is kept and thrown again once libspng has returned, never through it.
class MaskPicture {
 public:
  MaskPicture(ByteStore& out, std::int64_t width, std::int64_t height, std::string_view objectName)
      : out_(out), context_(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free) {
    if (!context_) throw std::bad_alloc();
    spng_ctx* context = context_.get();
    spng_set_png_stream(context, Write, this);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = 1;
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    Check(spng_set_ihdr(context, &header));
    textBody_ = "the solid cells of " + std::string(objectName) +
                " in white, its bottom row first; written by kubify, which replaces it";
    spng_text text{};
    std::memcpy(text.keyword, kMaskKeyword, sizeof kMaskKeyword);
    text.type = SPNG_TEXT;
    text.length = textBody_.size();
    text.text = textBody_.data();
    Check(spng_set_text(context, &text, 1));
    Check(spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                            SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
  }

  // The next row, `bytes` of packed pixels, highest bit first.
  void Row(const std::uint8_t* bytes, std::size_t size) {
    const int result = spng_encode_row(context_.get(), bytes, size);
    if (result != SPNG_EOI) Check(result);
  }

 private:
  static int Write(spng_ctx*, void* user, void* bytes, std::size_t length) {
    MaskPicture& mask = *static_cast<MaskPicture*>(user);
    try {
      mask.out_.Put(static_cast<const char*>(bytes), length);
    } catch (...) {
      mask.failure_ = std::current_exception();
      return SPNG_IO_ERROR;
    }
    return 0;
  }

  void Check(int result) {
    if (failure_) std::rethrow_exception(failure_);
    // The sizes and rows are the program's own, so libspng refusing them is a fault here.
    if (result != 0) throw std::logic_error(std::string("libspng: ") + spng_strerror(result));
  }

  ByteStore& out_;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context_;
  std::string textBody_;
  std::exception_ptr failure_;
};

// The row's pixels packed highest bit first, 1 where solid; returns the first and last solid
// column (0 and -1 for none).
std::pair<std::int64_t, std::int64_t> PackRow(const ImageRows& rows, std::int64_t width,
                                              std::vector<std::uint8_t>& packed) {
  std::fill(packed.begin(), packed.end(), 0);
  if (rows.currentBits != nullptr) {
    for (std::size_t at = 0; at < packed.size(); ++at) {
      packed[at] = kReversed[(rows.currentBits[at / 8] >> (at % 8 * 8)) & 0xFF];
    }
  } else {
    for (std::int64_t column = 1; column <= width; ++column) {
      if (rows.current[column - 1] == 0) {
        const auto at = static_cast<std::size_t>(column - 1);
        packed[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
      }
    }
  }
  std::int64_t first = 0, last = -1;
  for (std::size_t at = 0; at < packed.size(); ++at) {
    if (packed[at] == 0) continue;
    const std::int64_t base = static_cast<std::int64_t>(at) * 8;
    if (first == 0) first = base + __builtin_clz(static_cast<unsigned>(packed[at]) << 24) + 1;
    last = base + 8 - __builtin_ctz(packed[at]);
  }
  return {first, last};
}

}  // namespace

std::string MaskPath(std::string_view includeName, std::string_view objectName) {
  const std::size_t slash = includeName.find_last_of('/');
  const std::size_t partStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view part = includeName.substr(partStart);
  // An extension is a "." that is neither the first nor the last character of the name.
  const std::size_t dot = part.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < part.size()) part = part.substr(0, dot);
  return std::string(includeName.substr(0, partStart)) + std::string(part) + "-" +
         std::string(objectName) + ".png";
}

bool IsOwnMask(std::string_view head) {
  if (head.substr(0, kPngSignature.size()) != kPngSignature) return false;
  std::size_t at = kPngSignature.size();
  while (at + 8 <= head.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(head[at + i]); };
    const std::size_t length = std::size_t{byte(0)} << 24 | std::size_t{byte(1)} << 16 |
                               std::size_t{byte(2)} << 8 | byte(3);
    const std::string_view type = head.substr(at + 4, 4);
    if (type == "IDAT" || type == "IEND") return false;
    if (type == "tEXt" && length >= sizeof kMaskKeyword && at + 8 + length <= head.size() &&
        head.substr(at + 8, sizeof kMaskKeyword) ==
            std::string_view(kMaskKeyword, sizeof kMaskKeyword)) {
      return true;
    }
    at += 12 + length;
  }
  return false;
}

ConversionResult ConvertLight(RowSource& rows, ByteStore& out, const ConversionSettings& settings,
                              const std::function<void()>& progress) {
  const std::int64_t width = rows.Width();
  const std::int64_t height = rows.Height();
  // A picture without pixels still gets a mask, of one empty cell, so that the text stays the
  // same.
  const bool empty = width < 1 || height < 1;
  const std::int64_t maskWidth = empty ? 1 : width;
  const std::int64_t maskHeight = empty ? 1 : height;
  const SceneSyntax& syntax = kPovray3Syntax;
  const std::string name(settings.objectName);
  const std::string w = std::to_string(maskWidth);
  const std::string h = std::to_string(maskHeight);
  TextSink text = TextSink::IncludeFile(out);
  text.text(syntax.textureLine);
  text.endLine();
  text.endLine();
  out.Put("#declare " + name + "_Mask = function { pigment { image_map { png " +
          QuotedName(settings.maskName) + " once } scale <" + w + ", -" + h +
          ", 1> translate <0, " + h + ", 0> } }\r\n");
  out.Put("#declare " + name + " = isosurface {\r\n");
  out.Put("    function { 1 - " + name + "_Mask(x, y, z).gray }\r\n");
  out.Put("    contained_by { box { <0, 0, -.5>, <" + w + ", " + h + ", .5> } }\r\n");
  out.Put(kSurfaceSettings);

  MaskPicture mask(*settings.mask, maskWidth, maskHeight, settings.objectName);
  std::vector<std::uint8_t> packed(static_cast<std::size_t>((maskWidth + 7) / 8));
  Extents covered;
  const std::int64_t groupRows = std::max<std::int64_t>(settings.groupRows, 1);
  for (std::int64_t row = 1; row <= height && !empty; ++row) {
    const auto [first, last] = PackRow(rows.Rows(row), width, packed);
    if (first > 0) Widen(covered, Extents{first, last, row, row});
    mask.Row(packed.data(), packed.size());
    if (progress && (row % groupRows == 0 || row == height)) progress();
  }
  if (empty) mask.Row(packed.data(), packed.size());
  WriteObjectEnd(out, syntax, covered,
                 settings.pictureFrame ? PictureFrame(width, height) : std::nullopt,
                 settings.scaleToUnitHeight);
  ConversionResult result;
  result.extents = covered;
  result.primitives = covered.Covered() ? 1 : 0;
  return result;
}

}  // namespace kubify
