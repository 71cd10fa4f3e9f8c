// The program-wide state of one conversion, shared by the run, the scanner and the wedges.
#pragma once

#include <cstdint>

#include "geometry/line_pieces.h"
#include "geometry/scene.h"
#include "image/row_source.h"
#include "output/text_sink.h"

namespace kubify {

struct ScanState {
  ScanState(RowSource& image, TextSink& include, const SceneSyntax& syntax)
      : image(image),
        include(include),
        syntax(syntax),
        width(image.Width()),
        height(image.Height()) {}

  RowSource& image;
  TextSink& include;
  const SceneSyntax& syntax;
  std::int64_t width = 0;   // W, from the header
  std::int64_t height = 0;  // H, from the header
  std::int64_t y = 1;       // row cursor
  std::int64_t primitiveCount = 0;
  Extents extents;    // everything written so far
  LineTables tables;  // the pieces that box and wedge lines are built from
};

}  // namespace kubify
