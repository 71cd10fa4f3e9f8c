// The row-group scanner: finds every horizontal run of solid (0) pixels of a group of rows, and
// with smoothing the wedges beside the runs' ends, and tells a run sink (geometry/run_sink.h)
// in scan order, then the group's end with its extents. The scanner takes whole rows from the
// image (RowSource::Rows) in picture order, whatever the file's storage.
//
// A template on the sink, so that the sink's pen is built into the row loop: a run costs a few
// instructions and no call.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/edge_wedges.h"
#include "geometry/extents.h"
#include "geometry/run_sink.h"
#include "image/byte_search.h"
#include "image/row_source.h"

namespace kubify {

namespace scan_detail {

// The first column from `x` on whose pixel is 0 (kWantZero) or not 0, or width + 1 (x itself
// when it is already past the row); `pixels` holds the row's columns 1 to width.
template <bool kWantZero>
std::int64_t FirstColumn(const std::uint8_t* pixels, std::int64_t x, std::int64_t width) {
  if (x > width) return x;
  return FirstByte<kWantZero>(pixels + x - 1, pixels + width) - pixels + 1;
}

// Bit i set where pixels[i] is 0, for the 64 pixels from `pixels`.
[[gnu::always_inline]] inline std::uint64_t SolidBits(const std::uint8_t* pixels) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part));
    const auto marks = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    bits |= std::uint64_t{marks} << (16 * part);
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= std::uint64_t{pixels[i] == 0} << i;
  return bits;
#endif
}

// The same for the `count` (below 64) pixels at the end of a row; the bits past them are clear.
inline std::uint64_t SolidBitsOfLast(const std::uint8_t* pixels, std::int64_t count) {
  std::uint8_t padded[64];
  std::memset(padded, 0xff, sizeof padded);
  std::memcpy(padded, pixels, static_cast<std::size_t>(count));
  return SolidBits(padded);
}

// The first column from word `j` on (the columns from 64 j + 1) whose bit is set (kWantSolid) or
// clear: at most width + 1, or the column after the row's last word when there is none; `bits`
// holds the row's solid bits, none past the width.
template <bool kWantSolid>
std::int64_t FirstBitColumn(const std::uint64_t* bits, std::int64_t j, std::int64_t width) {
  const std::int64_t words = (width + 63) / 64;
  for (; j < words; ++j) {
    if (const std::uint64_t word = kWantSolid ? bits[j] : ~bits[j]) {
      return std::min(width + 1, 64 * j + std::countr_zero(word) + 1);
    }
  }
  return 64 * words + 1;
}

// The rows on either side of a row given as bits, for the wedges.
struct BitNeighbours {
  const std::uint64_t* previous;
  const std::uint64_t* next;
};

// One row of the group: its runs and wedges, told to the sink's pen in scan order, with the
// extents in registers. `rows` holds the row and, for the wedges, the rows on either side.
// Returns whether the row has a run.
//
// The row is taken 64 columns at a time as a word of solid bits: runs start at the bits set
// after a clear one and end at the clear bits after a set one, so a busy row costs a few
// instructions per run and no branch on the pixels. A word without a change hands the rest of
// a long gap or run to the byte searches.
template <bool kSmoothing, bool kBits, RunSink Sink>
bool ScanRow(const ImageRows& rows, std::int64_t width, Sink& sink, std::int64_t y,
             Extents& group) {
  const std::uint8_t* const pixels = rows.current;
  const std::uint64_t* const bits = rows.currentBits;
  const BitNeighbours bitNeighbours{rows.previousBits, rows.nextBits};
  const auto& neighbours = [&]() -> const auto& {
    if constexpr (kBits) {
      return bitNeighbours;
    } else {
      return rows;
    }
  }
  ();
  // A local, so that what the pen writes through stays in registers.
  typename Sink::Pen pen = sink.TakePen(y);
  std::int64_t minColumn = group.minColumn;
  std::int64_t maxColumn = group.maxColumn;
  const auto wedge = [&](WedgeKind kind, std::int64_t cell) { pen.Wedge(kind, cell, y); };
  const auto runStarts = [&](std::int64_t x) {
    if constexpr (kSmoothing) WedgesAtRunStart(neighbours, x, minColumn, wedge);
    minColumn = std::min(minColumn, x);
  };
  // The run of columns runStart to x - 1; x is the first column after it.
  const auto runEnds = [&](std::int64_t runStart, std::int64_t x) {
    maxColumn = std::max(maxColumn, x - 1);
    pen.Run(y, runStart, x - 1);
    if constexpr (kSmoothing) WedgesAtRunEnd(neighbours, x, width, maxColumn, wedge);
  };
  bool inRun = false;         // whether the column before the current word is solid
  std::int64_t runStart = 0;  // stays 0 in a row without a run
  for (std::int64_t base = 0; base < width; base += 64) {  // the word of columns base + 1 on
    std::uint64_t solid;
    if constexpr (kBits) {
      solid = bits[base / 64];
    } else {
      solid = width - base >= 64 ? SolidBits(pixels + base)
                                 : SolidBitsOfLast(pixels + base, width - base);
    }
    if (solid == (inRun ? ~std::uint64_t{0} : 0)) {
      // No change in these 64 columns: search on from the next word for the column that ends
      // the run or the gap, and go on with the word that holds it.
      std::int64_t change;
      if constexpr (kBits) {
        change = inRun ? FirstBitColumn<false>(bits, base / 64 + 1, width)
                       : FirstBitColumn<true>(bits, base / 64 + 1, width);
      } else {
        change = inRun ? FirstColumn<false>(pixels, base + 65, width)
                       : FirstColumn<true>(pixels, base + 65, width);
      }
      base = (change - 1) / 64 * 64 - 64;
      continue;
    }
    const std::uint64_t before = (solid << 1) | std::uint64_t{inRun};
    std::uint64_t starts = solid & ~before;
    std::uint64_t ends = ~solid & before;  // past the row's last column only its column W + 1
    for (;;) {
      if (!inRun) {
        if (starts == 0) break;
        runStart = base + 1 + std::countr_zero(starts);
        starts &= starts - 1;
        inRun = true;
        runStarts(runStart);
      }
      if (ends == 0) break;
      const std::int64_t end = base + 1 + std::countr_zero(ends);
      ends &= ends - 1;
      inRun = false;
      runEnds(runStart, end);
    }
  }
  if (inRun) runEnds(runStart, width + 1);  // a run through column W, when W is a multiple of 64
  sink.Return(pen);
  group.minColumn = minColumn;
  group.maxColumn = maxColumn;
  return runStart > 0;
}

}  // namespace scan_detail

// Scans rows firstRow .. lastRow as one row group, tells `sink` each run and wedge and the
// group's end, and returns the group's extents.
template <RunSink Sink>
Extents ScanRowGroup(RowSource& image, Sink& sink, std::int64_t firstRow, std::int64_t lastRow,
                     bool smoothing) {
  Extents group;
  const std::int64_t width = image.Width();
  // An image without columns has no pixels to read: its rows are passed over.
  for (std::int64_t y = firstRow; width > 0 && y <= lastRow; ++y) {
    const ImageRows rows = image.Rows(y);
    using scan_detail::ScanRow;
    // Rows come as bytes (Targa) or as solid bit words (PNG, netpbm).
    const bool bits = rows.currentBits != nullptr;
    const bool any = smoothing ? (bits ? ScanRow<true, true>(rows, width, sink, y, group)
                                       : ScanRow<true, false>(rows, width, sink, y, group))
                               : (bits ? ScanRow<false, true>(rows, width, sink, y, group)
                                       : ScanRow<false, false>(rows, width, sink, y, group));
    if (any) {
      group.minRow = std::min(group.minRow, y);
      group.maxRow = std::max(group.maxRow, y);
    }
  }
  sink.EndGroup(group);
  return group;
}

}  // namespace kubify
