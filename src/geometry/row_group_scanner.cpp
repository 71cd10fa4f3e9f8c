#include "geometry/row_group_scanner.h"

#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/edge_wedges.h"
#include "geometry/line_pieces.h"

namespace kubify {

namespace {

void WriteBox(ScanState& state, std::int64_t runStart) {
  const RowText& row = RowTextFor(state);
  ByteStore& store = state.include.store();
  char* at = Append(store.Claim(), row.boxOpen);
  at = Append(WriteIntegerItem(at, runStart - 1), row.boxMiddle);
  store.Commit(Append(WriteIntegerItem(at, state.x - 1), row.boxClose));
}

void CloseGroupBlock(ScanState& state, const Extents& group) {
  TextSink& out = state.include;
  out.text("        }");
  out.endLine();
  if (state.syntax.boundedBy) {
    out.text("    bounded_by{ box{<");
    out.real(Margin(group.minColumn - 1, -0.01f));
    out.real(Margin(group.minRow - 1, -0.01f));
    out.text("-.51><");
    out.real(Margin(group.maxColumn, 0.01f));
    out.real(Margin(group.maxRow, 0.01f));
    out.text(".51>} }");
    out.endLine();
  }
  out.text("    texture { Texture1 }");
  out.endLine();
  out.text("    }");
  out.endLine();
  out.endLine();
}

// Holds back a group's inner opening line while the group might stay a single primitive, for a
// syntax that opens such a group differently. The first run's lines wait in memory (its box and
// at most four wedges) until a second primitive shows that the group needs a union.
class GroupOpening {
 public:
  explicit GroupOpening(ScanState& state) : state_(state), file_(state.include) {}

  // At the group's first run.
  void Begin() {
    if (state_.syntax.loneGroupOpen.empty()) {
      Release(true);
      return;
    }
    firstPrimitive_ = state_.primitiveCount;
    state_.include = TextSink::IncludeFile(held_.emplace());
    holding_ = true;
  }
  void AfterRun() {
    if (holding_ && state_.primitiveCount - firstPrimitive_ >= 2) Release(true);
  }
  void BeforeLaterRun() {
    if (holding_) Release(true);
  }
  // Still holding here means the group is one box alone.
  bool Holding() const { return holding_; }
  void AtGroupEnd() {
    if (holding_) Release(false);
  }

 private:
  void Release(bool severalPrimitives) {
    state_.include = file_;
    state_.include.text(severalPrimitives ? "        union {" : state_.syntax.loneGroupOpen);
    state_.include.endLine();
    if (held_) state_.include.text(held_->Contents());
    held_.reset();
    holding_ = false;
  }

  ScanState& state_;
  TextSink file_;
  std::optional<MemoryStore> held_;
  std::int64_t firstPrimitive_ = 0;
  bool holding_ = false;
};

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
std::uint64_t SolidBitsOfLast(const std::uint8_t* pixels, std::int64_t count) {
  std::uint8_t padded[64];
  std::memset(padded, 0xff, sizeof padded);
  std::memcpy(padded, pixels, static_cast<std::size_t>(count));
  return SolidBits(padded);
}

// The rows on either side of a scanned row, as the window holds them: column c at [c - 1].
// `previous` is null on row 1 and `next` on the last row; the next row's columns past `nextHeld`
// lie beyond the end of the file, and bytes missing from the file read as solid.
struct NeighbourRows {
  const std::uint8_t* previous;
  const std::uint8_t* next;
  std::int64_t nextHeld;

  bool PreviousSolid(std::int64_t column) const {
    return previous != nullptr && previous[column - 1] == 0;
  }
  bool NextSolid(std::int64_t column) const {
    return next != nullptr && (column > nextHeld || next[column - 1] == 0);
  }
};

// One row of an open group block from the window's bytes: the same runs, box lines and wedges,
// in the same order, as the loop of ScanRowGroup with WedgesAtRunStart and WedgesAtRunEnd, with
// the cursor and extents in registers. The window holds positions [first, last]: the row itself,
// and with smoothing the rows on either side, which are all that the wedges read.
//
// The row is taken 64 columns at a time as a word of solid bits: runs start at the bits set
// after a clear one and end at the clear bits after a set one, so a busy row costs a few
// instructions per run and no branch on the pixels. A word without a change hands the rest of
// a long gap or run to the byte searches.
template <bool kSmoothing>
void ScanRowInWindow(ScanState& state, std::int64_t first, std::int64_t last, const RowText& text,
                     Extents& group, std::int64_t& runs, GroupOpening& opening) {
  const std::int64_t width = state.width;
  const std::int64_t y = state.y;
  TargaSource& image = state.image;
  const std::int64_t rowFirst = TargaSource::PixelPosition(1, y, width);
  const std::uint8_t* pixels = image.Hold(first, last) + (rowFirst - first);
  const ColumnItem* columns = ColumnItemsFor(width).items.data();
  NeighbourRows neighbours{nullptr, nullptr, 0};
  if constexpr (kSmoothing) {
    if (y - 1 >= 1) neighbours.previous = pixels - width;
    if (y + 1 <= state.height) {
      neighbours.next = pixels + width;
      neighbours.nextHeld = std::min(width, last - (rowFirst + width) + 1);
    }
  }
  std::int64_t minColumn = group.minColumn;
  std::int64_t maxColumn = group.maxColumn;
  std::int64_t primitives = 0;
  std::int64_t boxes = 0;
  bool opened = runs > 0;
  // The row's lines are built one after another in the room claimed once, and committed when it
  // runs out or before anything else is written or read.
  ByteStore* store = nullptr;
  char* at = nullptr;
  char* limit = nullptr;
  const auto commit = [&] {
    if (store != nullptr) store->Commit(at);
    store = nullptr;
  };
  const auto room = [&] {
    if (store != nullptr && at <= limit) return;
    commit();
    store = &state.include.store();
    at = store->Claim();
    limit = store->ClaimEnd() - ByteStore::kClaimRoom;
  };
  // Start wedges are translated to row y - 1, end wedges to row y.
  const auto wedge = [&](WedgeKind kind, std::int64_t dx, const Piece<32>& tail) {
    room();
    at = Append(AppendColumn(Append(at, text.wedgeHead[kind]), columns, dx), tail);
    ++primitives;
  };
  const auto runStarts = [&](std::int64_t x) {
    if (!opened) {  // the group's first run: an opening that holds nothing back
      opened = true;
      commit();
      state.include.text("    object {");
      state.include.endLine();
      opening.Begin();
    }
    if constexpr (kSmoothing) {
      // The cell left of the run, when it lies in the image.
      const std::int64_t cell = x - 1;
      if (cell >= 1 && neighbours.NextSolid(cell)) {
        wedge(kNextRowStart, x - 1, text.wedgeBelow);
        minColumn = std::min(minColumn, cell);
      }
      if (cell >= 1 && neighbours.PreviousSolid(cell)) {
        wedge(kPreviousRowStart, x - 2, text.wedgeBelow);
        minColumn = std::min(minColumn, cell);
      }
    }
    minColumn = std::min(minColumn, x);
  };
  // The run of columns runStart to x - 1; x is the first column after it.
  const auto runEnds = [&](std::int64_t runStart, std::int64_t x) {
    // A run that reaches the end of the row reads one byte past it, as it always has. The read
    // may move the window, but the row has no more columns to read from it.
    if (x > width) {
      commit();
      image.ByteAt(rowFirst + width);
    }
    maxColumn = std::max(maxColumn, x - 1);
    room();
    at = Append(at, text.boxOpen);
    at = Append(AppendColumn(at, columns, runStart - 1), text.boxMiddle);
    at = Append(AppendColumn(at, columns, x - 1), text.boxClose);
    ++primitives;
    if constexpr (kSmoothing) {
      // The cell right of the run, column x, when it lies in the image.
      if (x <= width && neighbours.NextSolid(x)) {
        wedge(kNextRowEnd, x, text.wedgeLevel);
        maxColumn = std::max(maxColumn, x);
      }
      if (x <= width && neighbours.PreviousSolid(x)) {
        wedge(kPreviousRowEnd, x - 1, text.wedgeLevel);
        maxColumn = std::max(maxColumn, x);
      }
    }
    ++boxes;
  };
  bool inRun = false;  // whether the column before the current word is solid
  std::int64_t runStart = 0;
  std::int64_t end = 0;                                    // the first column after the last run
  for (std::int64_t base = 0; base < width; base += 64) {  // the word of columns base + 1 on
    const std::uint64_t solid = width - base >= 64 ? SolidBits(pixels + base)
                                                   : SolidBitsOfLast(pixels + base, width - base);
    if (solid == (inRun ? ~std::uint64_t{0} : 0)) {
      // No change in these 64 columns: search on from the next word for the column that ends
      // the run or the gap, and go on with the word that holds it.
      const std::int64_t change = inRun ? FirstColumn<false>(pixels, base + 65, width)
                                        : FirstColumn<true>(pixels, base + 65, width);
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
      end = base + 1 + std::countr_zero(ends);
      ends &= ends - 1;
      inRun = false;
      runEnds(runStart, end);
    }
  }
  if (inRun) {  // a run through column W, when W is a multiple of 64
    end = width + 1;
    runEnds(runStart, end);
  }
  commit();
  state.primitiveCount += primitives;
  group.minColumn = minColumn;
  group.maxColumn = maxColumn;
  if (boxes > 0) {
    group.minRow = std::min(group.minRow, y);
    group.maxRow = std::max(group.maxRow, y);
    runs += boxes;
  }
  // Where the cursor stops: past the column after the last run when that run reached column W.
  state.x = end == width + 1 ? width + 2 : width + 1;
}

}  // namespace

void ScanRowGroup(ScanState& state, std::int64_t rowsAfterFirst, float smoothing) {
  Extents group;
  std::int64_t runs = 0;
  const std::int64_t lastRow = state.y + rowsAfterFirst;
  const std::int64_t width = state.width;
  TargaSource& image = state.image;
  TextSink& out = state.include;
  GroupOpening opening(state);
  for (; state.y <= lastRow; ++state.y) {
    const std::int64_t rowBase = TargaSource::PixelPosition(0, state.y, width);
    // A row takes the fast path when the window can hold it (and, with smoothing, the rows on
    // either side, as far as the file has them), unless the group's opening may hold lines back.
    if ((runs > 0 || state.syntax.loneGroupOpen.empty()) && !opening.Holding() && width > 0 &&
        rowBase + width <= image.FileLength()) {
      const std::int64_t first =
          smoothing == 1 ? std::max<std::int64_t>(1, rowBase - width) : rowBase + 1;
      const std::int64_t last =
          smoothing == 1 ? std::min(image.FileLength(), rowBase + 2 * width + 1) : rowBase + width;
      if (image.Hold(first, last) != nullptr) {
        const RowText& text = RowTextFor(state);
        if (smoothing == 1) {
          ScanRowInWindow<true>(state, first, last, text, group, runs, opening);
        } else {
          ScanRowInWindow<false>(state, first, last, text, group, runs, opening);
        }
        continue;
      }
    }
    state.x = 1;
    while (state.x <= width) {
      state.x = image.FindZero(rowBase + state.x, rowBase + width) - rowBase;
      if (state.x > width) break;
      if (++runs == 1) {
        out.text("    object {");
        out.endLine();
        opening.Begin();
      } else {
        opening.BeforeLaterRun();
      }
      if (smoothing == 1) WedgesAtRunStart(state, group.minColumn);
      group.minColumn = std::min(group.minColumn, state.x);
      group.maxColumn = std::max(group.maxColumn, state.x);
      group.minRow = std::min(group.minRow, state.y);
      group.maxRow = std::max(group.maxRow, state.y);
      const std::int64_t runStart = state.x;
      state.x = image.FindNonZero(rowBase + state.x + 1, rowBase + width) - rowBase;
      // A run that reaches the end of the row reads one byte past it, as it always has.
      if (state.x > width) image.ByteAt(rowBase + width + 1);
      group.maxColumn = std::max(group.maxColumn, state.x - 1);
      WriteBox(state, runStart);
      if (smoothing == 1) WedgesAtRunEnd(state, group.maxColumn);
      ++state.primitiveCount;
      opening.AfterRun();
      ++state.x;  // the column that ended the run is not solid
    }
  }
  if (runs > 0) {
    opening.AtGroupEnd();
    CloseGroupBlock(state, group);
  }
  --state.y;
  Widen(state.extents, group);
}

}  // namespace kubify
