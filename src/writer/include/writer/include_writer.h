// The include writer: every line of the include text, in the syntax of the run.
//
// The conversion tells it what the scanner finds, in the order of the text: Begin, then for
// every row group the rows' runs and wedges (Row, then Box and Wedge on the row's lines) and the
// group's end with its extents, then End with the extents of everything. Box and wedge lines are
// built in place in the store's buffer from pieces prepared once per row; a line calls out of
// line only when the claimed room runs out or the writer has a decision to make (a group's first
// primitive, and its second while the group's opening waits).
//
// A union of one member is written as an object where the syntax says so, for the declared
// object (one row group with geometry) and for a row group (one primitive). Either opening line
// is held back until the writer knows, in the same way (HeldOpening): the group's first
// primitive waits for a second one or the group's end, and the first group with geometry waits
// for a second such group or the end of the image, in bounded memory (HeldText).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/options.h"
#include "text/text_sink.h"
#include "writer/extents.h"
#include "writer/held_text.h"
#include "writer/line_pieces.h"
#include "writer/scene_syntax.h"

namespace kubify {

// Where lines are being built in place: the store, the claimed room's next byte, and the last
// place a whole line may start.
struct LineRoom {
  ByteStore* store = nullptr;
  char* at = nullptr;
  char* limit = nullptr;
};

class IncludeWriter {
 public:
  class RowLines;

  // Writes to `file` in the syntax, under the object name and with the scale of `options`.
  IncludeWriter(ByteStore& file, const Options& options);
  IncludeWriter(ByteStore& file, const SceneSyntax& syntax, std::string_view objectName,
                bool scaleToUnitHeight, std::size_t heldMemory = HeldText::kDefaultMemory);
  IncludeWriter(const IncludeWriter&) = delete;
  IncludeWriter& operator=(const IncludeWriter&) = delete;

  // The texture line and the declaration, for an image `width` columns wide.
  void Begin(std::int64_t width);
  // The lines of image row `row`; call End on them before anything else is written.
  RowLines Row(std::int64_t row);
  // A row group is over; `group` holds its geometry (if it had any).
  void EndGroup(const Extents& group);
  // The object's texture, bounding box, placement by `covered` (everything's extents), scale
  // and closing.
  void End(const Extents& covered);

  // Boxes and wedges written so far.
  std::int64_t Primitives() const { return primitives_; }
  // Bytes of held text that went to a temporary file.
  std::int64_t Spilled() const { return spilled_; }

 private:
  // An opening line that waits until the writer knows how many members follow it, with the text
  // after it held meanwhile: the declaration's (for its row groups) and a group's union (for its
  // primitives).
  struct HeldOpening {
    HeldOpening(std::size_t memory, std::string_view several, std::string_view lone)
        : text(memory), several(several), lone(lone) {}
    HeldText text;
    std::string_view several;  // the opening for two members or more
    std::string_view lone;     // for one member; empty where a union of one is fine
    bool waits = false;
  };

  static LineRoom Claim(ByteStore& store) {
    char* at = store.Claim();
    return LineRoom{&store, at, store.ClaimEnd() - ByteStore::kClaimRoom};
  }
  static LineRoom MoreRoom(LineRoom room);
  // Writes the opening into `out`, or where a lone member is written otherwise, holds it back.
  static void Open(HeldOpening& opening, ByteStore& out);
  // Where the text after `opening` goes: its held text while it waits, else `out`.
  static ByteStore& After(HeldOpening& opening, ByteStore& out) {
    return opening.waits ? opening.text : out;
  }
  // Puts a waiting opening, for one member or more, and what it held into `into`.
  void Release(HeldOpening& opening, ByteStore& into, bool lone);
  ByteStore& GroupsOut() { return After(declaration_, file_); }
  ByteStore& LinesOut() { return After(groupUnion_, GroupsOut()); }
  // Whether the next primitive goes through Member: the group's first, and its second while
  // the group's opening waits.
  bool Counting() const { return !inGroup_ || groupUnion_.waits; }
  // Before such a primitive: opens the group, or releases its opening; gives new room.
  LineRoom Member(LineRoom room);

  ByteStore& file_;
  const SceneSyntax& syntax_;
  std::string objectName_;
  bool scaleToUnitHeight_;
  RowText rowText_;
  std::vector<ColumnItem> columns_;
  HeldOpening declaration_;  // waits for a second row group with geometry, or the end
  HeldOpening groupUnion_;   // waits for the group's second primitive, or its end
  bool inGroup_ = false;     // whether the current group has a primitive
  std::int64_t groups_ = 0;  // row groups with geometry so far
  std::int64_t primitives_ = 0;
  std::int64_t spilled_ = 0;
};

// One row's box and wedge lines, built in place; a value the scanner keeps while it walks the
// row, so that its fields can stay in registers.
class IncludeWriter::RowLines {
 public:
  // The run of columns `first` to `last` of the row.
  [[gnu::always_inline]] void Box(std::int64_t first, std::int64_t last) {
    Room();
    char* at = Append(room_.at, text_->boxOpen);
    at = Append(AppendColumn(at, columns_, first - 1), text_->boxMiddle);
    room_.at = Append(AppendColumn(at, columns_, last), text_->boxClose);
    ++count_;
  }
  // The wedge of `kind` that fills column `cell` of the row: the template turned by the kind's
  // rotation, then moved to the cell's left edge (a wedge against the previous row) or right
  // edge (the next row), and to its bottom edge (at a run's start) or top edge (at its end).
  [[gnu::always_inline]] void Wedge(WedgeKind kind, std::int64_t cell) {
    Room();
    const bool start = kind == kNextRowStart || kind == kPreviousRowStart;
    const bool previous = kind == kPreviousRowStart || kind == kPreviousRowEnd;
    room_.at =
        Append(AppendColumn(Append(room_.at, text_->wedgeHead[kind]), columns_, cell - previous),
               start ? text_->wedgeBelow : text_->wedgeLevel);
    ++count_;
  }
  // Whether any primitive was written.
  bool Any() const { return count_ > 0; }
  void End() {
    room_.store->Commit(room_.at);
    writer_->primitives_ += count_;
  }

 private:
  friend class IncludeWriter;
  RowLines(IncludeWriter& writer, const RowText& text, const ColumnItem* columns)
      : writer_(&writer),
        text_(&text),
        columns_(columns),
        room_(Claim(writer.LinesOut())),
        counting_(writer.Counting()) {}

  [[gnu::always_inline]] void Room() {
    if (counting_) [[unlikely]] {
      room_ = writer_->Member(room_);
      counting_ = writer_->groupUnion_.waits;  // the group is open now
    }
    if (room_.at > room_.limit) [[unlikely]]
      room_ = MoreRoom(room_);
  }

  IncludeWriter* writer_;
  const RowText* text_;
  const ColumnItem* columns_;
  LineRoom room_;
  bool counting_;
  std::int64_t count_ = 0;
};

inline IncludeWriter::RowLines IncludeWriter::Row(std::int64_t row) {
  return RowLines(*this, RowTextFor(rowText_, syntax_, row), columns_.data());
}

}  // namespace kubify
