// The stack writer: today's include text ("/3"), one union of boxes and wedge copies, made for
// POV-Ray 3.7 to read and render cheaply.
//
// A box stands for a stack: columns a to b over rows y0 to y1, where each of those rows has a
// run from exactly a to b and neither row y0 - 1 nor row y1 + 1 has it. A box is written when
// its stack ends, so the writer keeps one record per open stack: memory grows with the width,
// not the height. A wedge is a copy of one of four shapes declared once per include file, put
// at its cell. Row groups make no difference here.
//
// A run sink (geometry/run_sink.h): Begin, the scanner's runs and wedges, End.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/extents.h"
#include "geometry/run_sink.h"
#include "text/text_sink.h"
#include "writer/line_pieces.h"
#include "writer/scene_syntax.h"
#include "writer/shared_pieces.h"

namespace kubify {

class StackWriter {
 public:
  // The pen hands every finding straight to the writer: a stack is decided across rows.
  class Pen {
   public:
    explicit Pen(StackWriter& writer) : writer_(&writer) {}
    void Run(std::int64_t y, std::int64_t first, std::int64_t last) {
      writer_->Run(y, first, last);
    }
    void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y) { writer_->Wedge(kind, cell, y); }

   private:
    StackWriter* writer_;
  };

  // Writes to `file` in today's syntax (or the merge's), under `objectName`, scaled to a height of
  // one unit when asked; declares the wedge shapes when `smoothing` may need them.
  StackWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight, bool smoothing,
              const SceneSyntax& syntax = kPovray3Syntax);
  StackWriter(const StackWriter&) = delete;
  StackWriter& operator=(const StackWriter&) = delete;

  void Begin(std::int64_t width);
  // Row `y` begins: the stacks that row y - 1 did not continue end.
  Pen TakePen(std::int64_t y) {
    NextRow(y);
    return Pen(*this);
  }
  void Return(Pen&) {}
  void EndGroup(const Extents&) {}
  // Writes the stacks still open, the declaration's opening if still undecided, and the end.
  void End(const Extents& covered, const std::optional<Extents>& frame);

  void Run(std::int64_t y, std::int64_t first, std::int64_t last);
  void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y);

  std::int64_t Boxes() const { return boxes_; }
  std::int64_t Wedges() const { return wedges_; }

 private:
  struct Stack {
    std::int32_t first, last;  // columns
    ColumnItem bottom;         // the item of its first row - 1
  };
  // Ends the stacks below: it starts beyond every column.
  static constexpr Stack kEndMark{std::numeric_limits<std::int32_t>::max(), 0, {}};

  // Room for one more line; the first two primitives decide the declaration's opening.
  char* LineStart();
  void Decide();
  // Row `row_` is over, and row `y` begins (0: the image is over).
  void NextRow(std::int64_t y);
  void WriteBox(const Stack& stack, std::int64_t top);

  ByteStore& file_;
  const SceneSyntax& syntax_;
  std::string objectName_;
  bool scaleToUnitHeight_;
  bool smoothing_;
  std::vector<ColumnItem> columns_;
  // The stacks that reach row row_ - 1, by column, and the first of them not yet met in row
  // row_; and those that reach row row_. A stack keeps the item of its first row.
  // Two arrays of room for a row's runs and an end mark, in turns; the stacks below end with a
  // mark that starts beyond every column, so the walk along them needs no bound.
  std::vector<Stack> rooms_[2];
  Stack* below_ = nullptr;
  Stack* next_ = nullptr;
  Stack* belowEnd_ = nullptr;
  Stack* reached_ = nullptr;
  Stack* reachedEnd_ = nullptr;
  std::int64_t row_ = 0;
  // Pieces of the lines: a box's opening and its middle; the bottom item of a stack that starts
  // in row row_; the top of one that ends in row row_ - 1 or row_; a wedge's placement and its
  // row's tail.
  ShortPiece boxOpen_;
  ShortPiece separator_;
  ShortPiece boxMiddle_;
  ColumnItem startsHere_;
  ShortPiece endsBelow_, endsHere_;
  WedgeHeadPiece wedgeHead_[4];
  ShortPiece wedgeTail_;
  // The first primitive's line waits here until a second one makes the object a union.
  MemoryStore first_;
  LineRoom room_;
  std::int64_t boxes_ = 0;
  std::int64_t wedges_ = 0;
};

// The busiest calls, built into the scanner's row loop.
inline char* StackWriter::LineStart() {
  // The second primitive makes the object a union.
  if (boxes_ + wedges_ == 1) [[unlikely]]
    Decide();
  if (room_.at > room_.limit) [[unlikely]]
    room_ = LineRoom::More(room_);
  return room_.at;
}

inline void StackWriter::WriteBox(const Stack& stack, std::int64_t top) {
  char* at = Append(LineStart(), boxOpen_);
  at = Append(AppendColumn(at, columns_.data(), stack.first - 1), separator_);
  at = Append(AppendColumn(at, &stack.bottom, 0), boxMiddle_);
  room_.at =
      Append(AppendColumn(at, columns_.data(), stack.last), top == row_ ? endsHere_ : endsBelow_);
  ++boxes_;
}

inline void StackWriter::Run(std::int64_t /*y*/, std::int64_t first, std::int64_t last) {
  // Runs come from left to right: the stacks below that start left of this run, or where it
  // starts but end elsewhere, continue no more.
  while (next_->first < first) WriteBox(*next_++, row_ - 1);
  if (next_->first == first) {
    const Stack& stack = *next_++;
    if (stack.last == last) {
      *reachedEnd_++ = stack;
      return;
    }
    WriteBox(stack, row_ - 1);
  }
  *reachedEnd_++ =
      Stack{static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), startsHere_};
}

static_assert(RunSink<StackWriter>);

}  // namespace kubify
