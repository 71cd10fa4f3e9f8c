// The scan of a whole image: the row groups from the bottom row up, each scanned once, told to
// one run sink. The include writers, the tests and the fuzz targets all scan through here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "geometry/extents.h"
#include "geometry/row_group_scanner.h"
#include "geometry/run_sink.h"
#include "image/row_source.h"

namespace kubify {

struct ScanSettings {
  std::int64_t groupRows = 11;  // image rows per row group (at least 1)
  bool smoothing = false;       // wedges beside the ends of runs
};

// Reads every row of `rows` once, in order, in groups of settings.groupRows rows, tells `sink`
// what it finds, and returns the extents of everything. `progress` (if any) is called after
// each row group.
template <RunSink Sink>
Extents ScanImage(RowSource& rows, Sink& sink, const ScanSettings& settings,
                  const std::function<void()>& progress = {}) {
  const std::int64_t height = rows.Height();
  const std::int64_t groupRows = std::max<std::int64_t>(settings.groupRows, 1);
  Extents covered;
  for (std::int64_t first = 1; first <= height; first += groupRows) {
    const std::int64_t last = std::min(height, first + groupRows - 1);
    Widen(covered, ScanRowGroup(rows, sink, first, last, settings.smoothing));
    if (progress) progress();
  }
  return covered;
}

}  // namespace kubify
