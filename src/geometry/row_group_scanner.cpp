#include "geometry/row_group_scanner.h"

#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/edge_wedges.h"
#include "geometry/line_pieces.h"
#include "image/byte_search.h"

namespace kubify {

namespace {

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

// A group's opening lines. For a syntax that opens a group of a single primitive differently,
// the inner opening line waits while the group might stay one primitive: the first run's lines
// (its box and at most four wedges) are held in memory until a second run shows that the group
// needs a union, or the group ends and its primitive count decides.
class GroupOpening {
 public:
  explicit GroupOpening(ScanState& state) : state_(state), file_(state.include) {}

  // At the group's first run.
  void Begin() {
    state_.include.text("    object {");
    state_.include.endLine();
    if (state_.syntax.loneGroupOpen.empty()) {
      Release(true);
      return;
    }
    firstPrimitive_ = state_.primitiveCount;
    state_.include = TextSink::IncludeFile(held_.emplace());
    holding_ = true;
  }
  // Holding, the first run's lines wait for the next run or the group's end.
  bool Holding() const { return holding_; }
  // At a later run: the group needs a union.
  void BeforeLaterRun() {
    if (holding_) Release(true);
  }
  void AtGroupEnd() {
    if (holding_) Release(state_.primitiveCount - firstPrimitive_ >= 2);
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

// One row of the group: its runs, box lines and wedges, in the order the include file has
// them, with the extents in registers. `rows` holds the row and, for the wedges, the rows on
// either side.
//
// The row is taken 64 columns at a time as a word of solid bits: runs start at the bits set
// after a clear one and end at the clear bits after a set one, so a busy row costs a few
// instructions per run and no branch on the pixels. A word without a change hands the rest of
// a long gap or run to the byte searches.
template <bool kSmoothing>
void ScanRow(ScanState& state, const ImageRows& rows, const RowText& text,
             const ColumnItem* columns, Extents& group, std::int64_t& runs, GroupOpening& opening) {
  const std::int64_t width = state.width;
  const std::uint8_t* const pixels = rows.current;
  std::int64_t minColumn = group.minColumn;
  std::int64_t maxColumn = group.maxColumn;
  std::int64_t primitives = 0;
  std::int64_t boxes = 0;
  // Whether the group block is open and writes straight on: not before the group's first run,
  // nor while its opening holds the first run's lines back.
  bool settled = runs > 0 && !opening.Holding();
  // The row's lines are built one after another in the room claimed once, and committed when it
  // runs out or before anything else is written.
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
  const auto wedge = [&](WedgeKind kind, std::int64_t dx) {
    room();
    const bool start = kind == kNextRowStart || kind == kPreviousRowStart;
    at = Append(AppendColumn(Append(at, text.wedgeHead[kind]), columns, dx),
                start ? text.wedgeBelow : text.wedgeLevel);
    ++primitives;
  };
  const auto runStarts = [&](std::int64_t x) {
    if (!settled) {
      commit();
      if (runs + boxes == 0) {
        opening.Begin();  // the group's first run
      } else {
        opening.BeforeLaterRun();  // a later run while the first one's lines wait
      }
      settled = !opening.Holding();
    }
    if constexpr (kSmoothing) WedgesAtRunStart(rows, x, minColumn, wedge);
    minColumn = std::min(minColumn, x);
  };
  // The run of columns runStart to x - 1; x is the first column after it.
  const auto runEnds = [&](std::int64_t runStart, std::int64_t x) {
    maxColumn = std::max(maxColumn, x - 1);
    room();
    at = Append(at, text.boxOpen);
    at = Append(AppendColumn(at, columns, runStart - 1), text.boxMiddle);
    at = Append(AppendColumn(at, columns, x - 1), text.boxClose);
    ++primitives;
    if constexpr (kSmoothing) WedgesAtRunEnd(rows, x, width, maxColumn, wedge);
    ++boxes;
  };
  bool inRun = false;  // whether the column before the current word is solid
  std::int64_t runStart = 0;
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
      const std::int64_t end = base + 1 + std::countr_zero(ends);
      ends &= ends - 1;
      inRun = false;
      runEnds(runStart, end);
    }
  }
  if (inRun) runEnds(runStart, width + 1);  // a run through column W, when W is a multiple of 64
  commit();
  state.primitiveCount += primitives;
  group.minColumn = minColumn;
  group.maxColumn = maxColumn;
  if (boxes > 0) {
    group.minRow = std::min(group.minRow, state.y);
    group.maxRow = std::max(group.maxRow, state.y);
    runs += boxes;
  }
}

}  // namespace

void ScanRowGroup(ScanState& state, std::int64_t rowsAfterFirst, bool smoothing) {
  Extents group;
  std::int64_t runs = 0;
  const std::int64_t lastRow = state.y + rowsAfterFirst;
  GroupOpening opening(state);
  // An image without columns has no pixels to read: its rows are passed over.
  const ColumnItem* columns = nullptr;
  if (state.width > 0) columns = ColumnItemsFor(state.tables.columns, state.width).items.data();
  for (; state.y <= lastRow; ++state.y) {
    if (state.width <= 0) continue;
    const ImageRows rows = state.image.Rows(state.y);
    const RowText& text =
        RowTextFor(state.tables.rowText, state.syntax, state.include.lineEnd(), state.y);
    if (smoothing) {
      ScanRow<true>(state, rows, text, columns, group, runs, opening);
    } else {
      ScanRow<false>(state, rows, text, columns, group, runs, opening);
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
