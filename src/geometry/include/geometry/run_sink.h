// What the scanner tells about the geometry it finds, and to whom: a run sink hears, in scan
// order (rows from the bottom up, columns from left to right), every run of solid pixels, every
// edge wedge and every end of a row group, and makes of them what it will (include text, a
// count, a test's record).
#pragma once

#include <concepts>
#include <cstdint>

#include "geometry/extents.h"

namespace kubify {

// A wedge beside a run: at its start or end, against the next row (above) or the previous row.
enum WedgeKind { kNextRowStart, kPreviousRowStart, kNextRowEnd, kPreviousRowEnd };

// A sink hands the scanner a pen for each row and takes it back at the row's end. The pen is a
// small value that the scanner keeps in registers while it walks the row, so a sink that builds
// text keeps its write position there rather than reloading it after every byte it stores.
//
//   sink.TakePen(y)           row y begins
//   pen.Run(y, first, last)   the run of columns first..last in row y
//   pen.Wedge(kind, x, y)     the wedge of `kind` that fills the cell at column x, row y
//   sink.Return(pen)          the row is over
//   sink.EndGroup(extents)    a row group is over; `extents` holds its geometry, if any
template <typename Sink>
concept RunSink = requires(Sink& sink, typename Sink::Pen& pen, const Extents& extents,
                           WedgeKind kind, std::int64_t n) {
  { sink.TakePen(n) } -> std::same_as<typename Sink::Pen>;
  pen.Run(n, n, n);
  pen.Wedge(kind, n, n);
  sink.Return(pen);
  sink.EndGroup(extents);
};

}  // namespace kubify
