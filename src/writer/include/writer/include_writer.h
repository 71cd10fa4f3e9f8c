// The row-group writer: the classic include text, every run a box line and every wedge a line
// pair, in the order the scanner finds them, each row group an object block of its own.
//
// A run sink (geometry/run_sink.h): Begin, then the scanner's runs, wedges and group ends, then
// End with the extents of everything. Box and wedge lines are built in place in the store's
// buffer from pieces prepared once per row; a line calls out of line only when the claimed room
// runs out or when it is a group's first primitive, which opens the group's block.
#pragma once

#include <cstdint>
#include <optional>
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

class RowGroupWriter {
 public:
  class Pen;

  // Writes to `file` in the classic syntax, under `objectName`, scaled to a height of one unit
  // when asked.
  RowGroupWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight);
  RowGroupWriter(const RowGroupWriter&) = delete;
  RowGroupWriter& operator=(const RowGroupWriter&) = delete;

  // The texture line and the declaration, for an image `width` columns wide.
  void Begin(std::int64_t width);
  // The pen for row `y`, with the row's pieces ready.
  inline Pen TakePen(std::int64_t y);
  inline void Return(Pen& pen);
  // A row group is over; `group` holds its geometry (if it had any).
  void EndGroup(const Extents& group);
  void End(const Extents& covered, const std::optional<Extents>& frame);

  std::int64_t Boxes() const { return boxes_; }
  std::int64_t Wedges() const { return wedges_; }

 private:
  // Before a group's first primitive: writes the group's opening; gives new room.
  LineRoom OpenGroup(LineRoom room);

  ByteStore& file_;
  const SceneSyntax& syntax_;
  std::string objectName_;
  bool scaleToUnitHeight_;
  RowText rowText_;
  std::vector<ColumnItem> columns_;
  bool inGroup_ = false;  // whether the current group has a primitive
  std::int64_t boxes_ = 0;
  std::int64_t wedges_ = 0;
};

// One row's box and wedge lines, built in place; the scanner takes one for each row and keeps
// it while it walks the row, so that its fields can stay in registers.
class RowGroupWriter::Pen {
 public:
  // The run of columns `first` to `last` of the pen's row.
  [[gnu::always_inline]] void Run(std::int64_t /*y*/, std::int64_t first, std::int64_t last) {
    Room();
    char* at = Append(room_.at, text_->boxOpen);
    at = Append(AppendColumn(at, columns_, first - 1), text_->boxMiddle);
    room_.at = Append(AppendColumn(at, columns_, last), text_->boxClose);
    ++boxesInRow_;
  }
  // The wedge of `kind` that fills column `cell` of the pen's row: the template turned by the
  // kind's rotation, then moved to the cell's left edge (a wedge against the previous row) or right
  // edge (the next row), and to its bottom edge (at a run's start) or top edge (at its end).
  [[gnu::always_inline]] void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t /*y*/) {
    Room();
    const bool start = kind == kNextRowStart || kind == kPreviousRowStart;
    const bool previous = kind == kPreviousRowStart || kind == kPreviousRowEnd;
    room_.at =
        Append(AppendColumn(Append(room_.at, text_->wedgeHead[kind]), columns_, cell - previous),
               start ? text_->wedgeBelow : text_->wedgeLevel);
    ++wedgesInRow_;
  }
  // Commits the row's lines and counts them.
  void Close() {
    room_.store->Commit(room_.at);
    writer_->boxes_ += boxesInRow_;
    writer_->wedges_ += wedgesInRow_;
  }

  explicit Pen(RowGroupWriter& writer)
      : writer_(&writer),
        text_(&writer.rowText_),
        columns_(writer.columns_.data()),
        room_(LineRoom::Claim(writer.file_)),
        opening_(!writer.inGroup_) {}

 private:
  [[gnu::always_inline]] void Room() {
    if (opening_) [[unlikely]] {
      room_ = writer_->OpenGroup(room_);
      opening_ = false;
    }
    if (room_.at > room_.limit) [[unlikely]]
      room_ = LineRoom::More(room_);
  }

  RowGroupWriter* writer_;
  const RowText* text_;
  const ColumnItem* columns_;
  LineRoom room_;
  bool opening_;  // before the group's first primitive
  std::int64_t boxesInRow_ = 0;
  std::int64_t wedgesInRow_ = 0;
};

inline RowGroupWriter::Pen RowGroupWriter::TakePen(std::int64_t y) {
  RowTextFor(rowText_, syntax_, y);
  return Pen(*this);
}

inline void RowGroupWriter::Return(Pen& pen) { pen.Close(); }

static_assert(RunSink<RowGroupWriter>);

}  // namespace kubify
