#include "writer/stack_writer.h"

#include <array>

#include "text/number_text.h"

namespace kubify {

namespace {

char* Add(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* AddInteger(char* out, std::int64_t value) { return out + FormatIntegerItem(value, out); }

// Whether a box line and a wedge line fit the room that ByteStore::Claim gives.
constexpr bool LinesFit(const SceneSyntax& syntax) {
  const std::size_t lineEnd = TextSink::kIncludeLineEnd.size();
  const std::size_t item = kIntegerItemMax;
  std::size_t wedge = 0;
  for (std::string_view placement : WedgePlacements(syntax)) {
    wedge = std::max(wedge, placement.size());
  }
  return syntax.boxOpen.size() + 4 * item + 3 * syntax.separator.size() + syntax.boxMiddle.size() +
                 syntax.boxClose.size() + lineEnd <=
             ByteStore::kClaimRoom &&
         wedge + 2 * item + syntax.separator.size() + syntax.wedgeClose.size() + lineEnd <=
             ByteStore::kClaimRoom;
}
static_assert(LinesFit(kPovray3Syntax));

}  // namespace

StackWriter::StackWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight,
                         bool smoothing)
    : file_(file),
      syntax_(kPovray3Syntax),
      objectName_(objectName),
      scaleToUnitHeight_(scaleToUnitHeight),
      smoothing_(smoothing) {}

void StackWriter::Begin(std::int64_t width) {
  if (width > 0) columns_ = ColumnItemsOf(width);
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

char* StackWriter::LineStart() {
  // The second primitive makes the object a union.
  if (boxes_ + wedges_ == 1) [[unlikely]]
    Decide();
  if (room_.at > room_.limit) [[unlikely]]
    room_ = LineRoom::More(room_);
  return room_.at;
}

void StackWriter::WriteBox(const Stack& stack, std::int64_t top) {
  char* at = Add(LineStart(), syntax_.boxOpen);
  at = Add(AppendColumn(at, columns_.data(), stack.first - 1), syntax_.separator);
  at = Add(AddInteger(at, stack.bottom - 1), syntax_.boxMiddle);
  at = Add(AppendColumn(at, columns_.data(), stack.last), syntax_.separator);
  at = Add(AddInteger(at, top), syntax_.boxClose);
  room_.at = Add(at, TextSink::kIncludeLineEnd);
  ++boxes_;
}

void StackWriter::Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y) {
  // Each shape lies in the unit cell: its copy goes to the cell's lower left corner.
  char* at = Add(LineStart(), WedgePlacements(syntax_)[kind]);
  at = Add(AppendColumn(at, columns_.data(), cell - 1), syntax_.separator);
  at = Add(AddInteger(at, y - 1), syntax_.wedgeClose);
  room_.at = Add(at, TextSink::kIncludeLineEnd);
  ++wedges_;
}

void StackWriter::NextRow(std::int64_t y) {
  // The stacks below that row row_ did not continue end in row row_ - 1.
  for (std::size_t i = next_; i < below_.size(); ++i) WriteBox(below_[i], row_ - 1);
  below_.clear();
  if (y == row_ + 1) {
    below_.swap(reached_);
  } else {
    for (const Stack& stack : reached_) WriteBox(stack, row_);
    reached_.clear();
  }
  next_ = 0;
  row_ = y;
}

void StackWriter::Run(std::int64_t y, std::int64_t first, std::int64_t last) {
  if (y != row_) NextRow(y);
  // Runs come from left to right: the stacks below that start left of this run, or where it
  // starts but end elsewhere, continue no more.
  while (next_ < below_.size() && below_[next_].first < first) {
    WriteBox(below_[next_++], row_ - 1);
  }
  if (next_ < below_.size() && below_[next_].first == first) {
    const Stack stack = below_[next_++];
    if (stack.last == last) {
      reached_.push_back(stack);
      return;
    }
    WriteBox(stack, row_ - 1);
  }
  reached_.push_back(Stack{first, last, y});
}

void StackWriter::End(const Extents& covered) {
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
  WriteObjectEnd(file_, syntax_, covered, scaleToUnitHeight_);
}

}  // namespace kubify
