// Runs the row-group scanner straight on a Targa file in a scratch folder and collects the
// include text it writes, for the geometry's unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/row_group_scanner.h"
#include "geometry/scan_state.h"
#include "geometry/scene.h"
#include "image/targa_source.h"
#include "output/files.h"
#include "output/text_sink.h"
#include "support/test_support.h"

namespace kubify::test {

// Pixel rows drawn as text, row 1 (the bottom row, stored first by the files of TargaBytes)
// first: '#' is a solid pixel (0), '.' a background pixel (255).
inline std::vector<std::uint8_t> Pixels(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(c == '#' ? 0 : 255);
  }
  return pixels;
}

struct GroupScan {
  std::string text;  // what the scanner wrote to the include file
  Extents extents;   // the run's extents after the group (they start untouched)
  std::int64_t primitives = 0;
  std::int64_t rowCursor = 0;  // where the scanner left it
};

// Scans rows first .. first + rowsAfterFirst of the image in `targaBytes` as one row group,
// with the width and height of its header; `window` bounds the image's reading windows (0: as
// the conversion sizes them).
inline GroupScan ScanOneGroup(const std::string& targaBytes, std::int64_t first,
                              std::int64_t rowsAfterFirst, float smoothing, std::size_t window = 0,
                              const SceneSyntax& syntax = kClassicSyntax) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", targaBytes);
  TargaSource image(InputFile::Open(dir / "PIC.TGA"), window);
  MemoryStore store;
  TextSink include = TextSink::IncludeFile(store);
  ScanState state(image, include, syntax);
  state.y = first;
  ScanRowGroup(state, rowsAfterFirst, smoothing);
  return GroupScan{store.Contents(), state.extents, state.primitiveCount, state.y};
}

}  // namespace kubify::test
