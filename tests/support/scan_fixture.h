// Runs the row-group scanner straight on the picture of a Targa file's bytes, in memory, and
// collects the classic include text of its row group, for the geometry's unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/row_group_scanner.h"
#include "image/targa_source.h"
#include "support/memory_rows.h"
#include "support/targa_open.h"
#include "support/test_support.h"
#include "system/files.h"
#include "text/text_sink.h"
#include "writer/include_writer.h"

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
  std::string text;  // the group block the writer wrote for the scanner's findings
  Extents extents;   // the group's extents
  std::int64_t primitives = 0;
};

// The group blocks of a whole include text: what follows the three header lines, up to the end
// of the last group block ("    }" and an empty line), or nothing.
inline std::string GroupBlocks(const std::string& include) {
  std::size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = include.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  const std::size_t end = include.rfind("\r\n    }\r\n\r\n");
  if (at == std::string::npos || end == std::string::npos || end + 2 < at) return "";
  return include.substr(at, end + 11 - at);
}

// Scans rows first .. first + rowsAfterFirst of the image in `targaBytes` as one row group,
// with the width and height of its header; `window` bounds the image's reading windows (0: as
// the conversion sizes them).
inline GroupScan ScanOneGroup(const std::string& targaBytes, std::int64_t first,
                              std::int64_t rowsAfterFirst, float smoothing,
                              std::size_t window = 0) {
  ScratchDir dir;
  WriteFile(dir / "PIC.TGA", targaBytes);
  const auto opened = OpenTargaFile(dir / "PIC.TGA", window);
  TargaSource& image = *opened->source;
  MemoryStore store;
  RowGroupWriter writer(store, "PIC", false);
  writer.Begin(image.Width());
  const Extents extents =
      ScanRowGroup(image, writer, first, first + rowsAfterFirst, smoothing != 0);
  writer.End(extents, std::nullopt);
  return GroupScan{GroupBlocks(store.Contents()), extents, writer.Boxes() + writer.Wedges()};
}

}  // namespace kubify::test
