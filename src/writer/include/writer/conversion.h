// The conversion of an image into include text: the scan of the whole image (geometry) told to
// the writer of the output form asked for (writer/output_forms.h). The driver, the tests and the
// fuzz targets all convert through the forms' table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/extents.h"
#include "image/row_source.h"
#include "image/solid_rule.h"
#include "text/text_sink.h"

namespace kubify {

struct ConversionSettings {
  std::string_view objectName;
  bool scaleToUnitHeight = false;
  bool smoothing = false;
  bool pictureFrame = false;    // placed by the picture's frame, not by its geometry
  std::int64_t groupRows = 11;  // image rows per row group; only the classic text has them
  // The light form's mask picture: where it is written, and its name as the text gives it.
  ByteStore* mask = nullptr;
  std::string_view maskName;
  // The one-object-per-colour form's colours (a census of the picture, perhaps with some it does
  // not use), and the picture read again by another rule (a layer's colour, or opaque only).
  std::span<const LayerColour> layers;
  std::function<std::unique_ptr<RowSource>(const SolidRule&)> openLayer;
};

// One object of the one-object-per-colour form, as "/V" tells it.
struct DeclaredLayer {
  std::string name;
  std::int64_t primitives = 0;
  Extents extents;
  std::int64_t bytes = 0;
};

struct ConversionResult {
  std::int64_t boxes = 0;
  std::int64_t wedges = 0;
  std::int64_t primitives = 0;        // boxes and wedges
  Extents extents;                    // of everything written
  bool allSolid = false;              // every pixel of the picture is solid
  std::vector<DeclaredLayer> layers;  // the one-object-per-colour form's objects, in order
};

// A form's converter: reads every row of `rows` once, in order, and writes the whole include text
// to `out`; `progress` (if any) is called after each row group.
using Converter = ConversionResult(RowSource& rows, ByteStore& out,
                                   const ConversionSettings& settings,
                                   const std::function<void()>& progress);

// The memory POV-Ray 3.7 takes to read the object's primitives, in bytes, from what it took per
// box and per wedge copy of today's text (bench/run measures them again).
inline constexpr std::int64_t kPovrayBytesPerBox = 1043;
inline constexpr std::int64_t kPovrayBytesPerWedge = 1694;
inline std::int64_t PovrayBytesToRead(const ConversionResult& result) {
  return result.boxes * kPovrayBytesPerBox + result.wedges * kPovrayBytesPerWedge;
}
// What POV-Ray 3.7 takes to read the light form's object: the mask picture at two bytes a pixel,
// measured with pictures from 1000 by 1000 to 8000 by 6000 (1.5 to 2.0 bytes a pixel over an
// empty scene; bench/povray-side measures it again).
inline constexpr std::int64_t kPovrayBytesPerMaskPixel = 2;
inline std::int64_t PovrayBytesToReadLight(std::int64_t width, std::int64_t height) {
  return width * height * kPovrayBytesPerMaskPixel;
}
// More primitives than this make an object worth a warning: POV-Ray needs gigabytes for it.
inline constexpr std::int64_t kBigObjectPrimitives = 1000000;

}  // namespace kubify
