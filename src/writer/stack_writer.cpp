#include "writer/stack_writer.h"

#include <algorithm>
#include <array>
#include <limits>

#include "text/number_text.h"

namespace kubify {

namespace {

// A wedge's head piece is its placement alone: the shapes are declared once.
static_assert(LinePiecesHold(kPovray3Syntax, 0));

// separator, the item of `value`, `text` and a line end.
ShortPiece RowPiece(const SceneSyntax& syntax, std::int64_t value, std::string_view text) {
  ShortPiece piece;
  piece.Add(syntax.separator);
  piece.AddInteger(value);
  piece.Add(text);
  piece.Add(TextSink::kIncludeLineEnd);
  return piece;
}

}  // namespace

StackWriter::StackWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight,
                         bool smoothing, const SceneSyntax& syntax)
    : file_(file),
      syntax_(syntax),
      objectName_(objectName),
      scaleToUnitHeight_(scaleToUnitHeight),
      smoothing_(smoothing) {
  boxOpen_.Add(syntax_.boxOpen);
  separator_.Add(syntax_.separator);
  boxMiddle_.Add(syntax_.boxMiddle);
  const auto placements = WedgePlacements(syntax_);
  for (int kind = 0; kind < 4; ++kind) wedgeHead_[kind].Add(placements[kind]);
}

void StackWriter::Begin(std::int64_t width) {
  if (width > 0) columns_ = ColumnItemsOf(width);
  // A row holds at most (width + 1) / 2 runs.
  for (std::vector<Stack>& room : rooms_) {
    room.resize(static_cast<std::size_t>(std::max<std::int64_t>(width, 0) / 2 + 2));
  }
  below_ = next_ = belowEnd_ = rooms_[0].data();
  *belowEnd_ = kEndMark;
  reached_ = reachedEnd_ = rooms_[1].data();
  TextSink out = TextSink::IncludeFile(file_);
  out.text(syntax_.textureLine);
  out.endLine();
  if (smoothing_) file_.Put(syntax_.wedgeShapes);
  out.endLine();
  file_.Put(syntax_.declarationStart);
  file_.Put(objectName_);
  // The first primitive's line is built aside until the second one.
  room_ = LineRoom::Claim(first_);
}

void StackWriter::Decide() {
  room_.store->Commit(room_.at);
  TextSink out = TextSink::IncludeFile(file_);
  out.text(syntax_.declarationOpen);
  out.endLine();
  file_.Put(first_.Contents());
  room_ = LineRoom::Claim(file_);
}

void StackWriter::Wedge(WedgeKind kind, std::int64_t cell, std::int64_t /*y*/) {
  // Each shape lies in the unit cell: its copy goes to the cell's lower left corner.
  char* at = Append(LineStart(), wedgeHead_[kind]);
  room_.at = Append(AppendColumn(at, columns_.data(), cell - 1), wedgeTail_);
  ++wedges_;
}

void StackWriter::NextRow(std::int64_t y) {
  // The stacks below that row row_ did not continue end in row row_ - 1.
  for (; next_ != belowEnd_; ++next_) WriteBox(*next_, row_ - 1);
  Stack* const room = below_;
  if (y == row_ + 1) {
    below_ = reached_;
    belowEnd_ = reachedEnd_;
  } else {
    for (const Stack* stack = reached_; stack != reachedEnd_; ++stack) WriteBox(*stack, row_);
    below_ = belowEnd_ = room;
  }
  *belowEnd_ = kEndMark;
  next_ = below_;
  reached_ = reachedEnd_ = below_ == room ? reached_ : room;
  row_ = y;
  if (y <= 0) return;
  startsHere_[7] = static_cast<char>(FormatIntegerItem(y - 1, startsHere_.data()));
  endsBelow_ = RowPiece(syntax_, y - 1, syntax_.boxClose);
  endsHere_ = RowPiece(syntax_, y, syntax_.boxClose);
  wedgeTail_ = RowPiece(syntax_, y - 1, syntax_.wedgeClose);
}

void StackWriter::End(const Extents& covered, const std::optional<Extents>& frame) {
  NextRow(0);
  room_.store->Commit(room_.at);
  if (room_.store == &first_) {
    TextSink out = TextSink::IncludeFile(file_);
    if (boxes_ + wedges_ == 1) {
      out.text(syntax_.loneDeclarationOpen);
      out.endLine();
      file_.Put(first_.Contents());
    } else {
      out.text(syntax_.emptyDeclaration);
    }
  }
  WriteObjectEnd(file_, syntax_, covered, frame, scaleToUnitHeight_);
}

}  // namespace kubify
