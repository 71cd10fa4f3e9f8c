#include "geometry/edge_wedges.h"

#include "geometry/line_pieces.h"

namespace kubify {

namespace {

// Inlined: wedges are the most frequent lines of a smoothed image.
[[gnu::always_inline]] inline void WriteWedge(ScanState& state, WedgeKind kind, std::int64_t dx,
                                              std::int64_t dy) {
  // Start wedges are translated to row y - 1, end wedges to row y.
  const RowText& row = RowTextFor(state);
  ByteStore& store = state.include.store();
  char* at = WriteIntegerItem(Append(store.Claim(), row.wedgeHead[kind]), dx);
  store.Commit(Append(at, dy == state.y ? row.wedgeLevel : row.wedgeBelow));
  ++state.primitiveCount;
}

bool SolidNeighbour(ScanState& state, std::int64_t column, std::int64_t row) {
  return state.image.PixelAt(column, row, state.width) == 0;
}

}  // namespace

//   row y+1:  N .          N = (x-1, y+1): rotate 90, translate (x-1, y-1)
//   row y:    w X X ...    w = the filled cell, column x-1
//   row y-1:  P .          P = (x-1, y-1): no rotation, translate (x-2, y-1)
void WedgesAtRunStart(ScanState& state, std::int64_t& minColumn) {
  const std::int64_t x = state.x;
  const std::int64_t y = state.y;
  const std::int64_t cell = x - 1;
  if (cell < 1) return;  // the run starts in column 1: its left cell is outside the image
  if (y + 1 <= state.height && SolidNeighbour(state, cell, y + 1)) {
    WriteWedge(state, kNextRowStart, x - 1, y - 1);
    minColumn = std::min(minColumn, cell);
  }
  if (y - 1 >= 1 && SolidNeighbour(state, cell, y - 1)) {
    WriteWedge(state, kPreviousRowStart, x - 2, y - 1);
    minColumn = std::min(minColumn, cell);
  }
}

//   row y+1:  ... . N      N = (x, y+1): rotate 180, translate (x, y)
//   row y:    X X X w      w = the filled cell, column x
//   row y-1:  ... . P      P = (x, y-1): rotate -90, translate (x-1, y)
void WedgesAtRunEnd(ScanState& state, std::int64_t& maxColumn) {
  const std::int64_t x = state.x;
  const std::int64_t y = state.y;
  if (x > state.width) return;  // the run reaches column W: its right cell is outside the image
  if (y + 1 <= state.height && SolidNeighbour(state, x, y + 1)) {
    WriteWedge(state, kNextRowEnd, x, y);
    maxColumn = std::max(maxColumn, x);
  }
  if (y - 1 >= 1 && SolidNeighbour(state, x, y - 1)) {
    WriteWedge(state, kPreviousRowEnd, x - 1, y);
    maxColumn = std::max(maxColumn, x);
  }
}

}  // namespace kubify
