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
#include <string>
#include <string_view>
#include <vector>

#include "geometry/extents.h"
#include "geometry/run_sink.h"
#include "text/text_sink.h"
#include "writer/include_writer.h"
#include "writer/line_pieces.h"
#include "writer/scene_syntax.h"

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

  // Writes to `file` in today's syntax, under `objectName`, scaled to a height of one unit when
  // asked; declares the wedge shapes when `smoothing` may need them.
  StackWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight, bool smoothing);
  StackWriter(const StackWriter&) = delete;
  StackWriter& operator=(const StackWriter&) = delete;

  void Begin(std::int64_t width);
  Pen TakePen(std::int64_t) { return Pen(*this); }
  void Return(Pen&) {}
  void EndGroup(const Extents&) {}
  // Writes the stacks still open, the declaration's opening if still undecided, and the end.
  void End(const Extents& covered);

  void Run(std::int64_t y, std::int64_t first, std::int64_t last);
  void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y);

  std::int64_t Boxes() const { return boxes_; }
  std::int64_t Wedges() const { return wedges_; }

 private:
  struct Stack {
    std::int64_t first, last;  // columns
    std::int64_t bottom;       // its first row
  };

  // Room for one more line; the first two primitives decide the declaration's opening.
  char* LineStart();
  void Decide();
  // Row `row_` is over, and the next run is in row `y` (0: the image is over).
  void NextRow(std::int64_t y);
  void WriteBox(const Stack& stack, std::int64_t top);

  ByteStore& file_;
  const SceneSyntax& syntax_;
  std::string objectName_;
  bool scaleToUnitHeight_;
  bool smoothing_;
  std::vector<ColumnItem> columns_;
  // The stacks that reach row row_ - 1, by column, and the first of them not yet met in row
  // row_; and those that reach row row_.
  std::vector<Stack> below_;
  std::size_t next_ = 0;
  std::vector<Stack> reached_;
  std::int64_t row_ = 0;
  // The first primitive's line waits here until a second one makes the object a union.
  MemoryStore first_;
  LineRoom room_;
  std::int64_t boxes_ = 0;
  std::int64_t wedges_ = 0;
};

static_assert(RunSink<StackWriter>);

}  // namespace kubify
