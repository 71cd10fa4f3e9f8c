#include "geometry/row_group_scanner.h"

#include <optional>

#include "geometry/edge_wedges.h"
#include "geometry/line_pieces.h"

namespace kubify {

namespace {

void WriteBox(ScanState& state, std::int64_t runStart) {
  TextSink& out = state.include;
  if (const RowText* row = RowTextFor(state)) {
    ByteStore& store = out.store();
    char* at = Append(store.Claim(), row->boxOpen);
    at = Append(WriteIntegerItem(at, runStart - 1), row->boxMiddle);
    store.Commit(Append(WriteIntegerItem(at, state.x - 1), row->boxClose));
    return;
  }
  const SceneSyntax& syntax = state.syntax;
  out.text(syntax.boxOpen);
  out.integer(runStart - 1);
  out.text(syntax.separator);
  out.integer(state.y - 1);
  out.text(syntax.boxMiddle);
  out.integer(state.x - 1);
  out.text(syntax.separator);
  out.integer(state.y);
  out.text(syntax.boxClose);
  out.endLine();
}

// The integer plus a single-precision margin, rounded once to single precision.
float Margin(std::int64_t value, float margin) {
  return static_cast<float>(static_cast<double>(value) + static_cast<double>(margin));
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
