#include "writer/include_writer.h"

namespace kubify {

namespace {

// Minus half the sum: the offset that moves the covered cells' centre to the origin.
float Centre(std::int64_t sum) { return static_cast<float>(static_cast<double>(sum) * -1.0 / 2.0); }

void Line(ByteStore& store, std::string_view text) {
  if (text.empty()) return;
  TextSink out = TextSink::IncludeFile(store);
  out.text(text);
  out.endLine();
}

// A bounding box line, where the syntax has one.
void BoundLine(ByteStore& store, const BoundText& bound, const Extents& e) {
  if (bound.open.empty()) return;
  TextSink out = TextSink::IncludeFile(store);
  out.text(bound.open);
  out.real(Margin(e.minColumn - 1, -bound.margin));
  out.real(Margin(e.minRow - 1, -bound.margin));
  out.text(bound.middle);
  out.real(Margin(e.maxColumn, bound.margin));
  out.real(Margin(e.maxRow, bound.margin));
  out.text(bound.close);
  out.endLine();
}

}  // namespace

IncludeWriter::IncludeWriter(ByteStore& file, const Options& options)
    : IncludeWriter(file, SyntaxFor(options.syntax), options.objectName,
                    options.scaleToUnitHeight) {}

IncludeWriter::IncludeWriter(ByteStore& file, const SceneSyntax& syntax,
                             std::string_view objectName, bool scaleToUnitHeight,
                             std::size_t heldMemory)
    : file_(file),
      syntax_(syntax),
      objectName_(objectName),
      scaleToUnitHeight_(scaleToUnitHeight),
      declaration_(heldMemory, syntax.declarationOpen, syntax.loneDeclarationOpen),
      groupUnion_(heldMemory, syntax.unionOpen, syntax.loneGroupOpen) {
  BuildFixedPieces(rowText_, syntax_);
}

void IncludeWriter::Begin(std::int64_t width) {
  // An image without columns has no pixels, so no row of it is ever written.
  if (width > 0) columns_ = ColumnItemsOf(width);
  Line(file_, syntax_.textureLine);
  TextSink::IncludeFile(file_).endLine();
  file_.Put(syntax_.declarationStart);
  file_.Put(objectName_);
  Open(declaration_, file_);
}

LineRoom IncludeWriter::MoreRoom(LineRoom room) {
  room.store->Commit(room.at);
  return Claim(*room.store);
}

void IncludeWriter::Open(HeldOpening& opening, ByteStore& out) {
  opening.waits = !opening.lone.empty();
  if (!opening.waits) Line(out, opening.several);
}

void IncludeWriter::Release(HeldOpening& opening, ByteStore& into, bool lone) {
  if (!opening.waits) return;
  opening.waits = false;
  Line(into, lone ? opening.lone : opening.several);
  spilled_ += opening.text.Spilled();
  opening.text.MoveTo(into);
}

LineRoom IncludeWriter::Member(LineRoom room) {
  room.store->Commit(room.at);
  if (!inGroup_) {
    // The group's first primitive: a group with geometry begins.
    inGroup_ = true;
    if (++groups_ == 2) Release(declaration_, file_, false);
    ByteStore& out = GroupsOut();
    Line(out, syntax_.groupOpen);
    Open(groupUnion_, out);
  } else {
    // A second primitive: the group is a union.
    Release(groupUnion_, GroupsOut(), false);
  }
  return Claim(LinesOut());
}

void IncludeWriter::EndGroup(const Extents& group) {
  if (!inGroup_) return;
  inGroup_ = false;
  ByteStore& out = GroupsOut();
  Release(groupUnion_, out, true);
  Line(out, syntax_.unionClose);
  BoundLine(out, syntax_.groupBound, group);
  Line(out, syntax_.groupTexture);
  Line(out, syntax_.groupClose);
  TextSink::IncludeFile(out).endLine();
}

void IncludeWriter::End(const Extents& covered) {
  Release(declaration_, file_, groups_ == 1);
  TextSink out = TextSink::IncludeFile(file_);
  Line(file_, syntax_.objectTexture);
  // Placed by the extents of the geometry; an image without any keeps the placement it has
  // always had, from the extents' old starting values.
  const Extents& e = covered.Covered() ? covered : kNoGeometryExtents;
  BoundLine(file_, syntax_.objectBound, e);
  out.text(syntax_.translateOpen);
  out.real(Centre(e.minColumn + e.maxColumn - 1));
  out.text(syntax_.separator);
  out.real(Centre(e.minRow + e.maxRow - 1));
  out.text(syntax_.translateClose);
  out.endLine();
  if (scaleToUnitHeight_) {
    // 1 divided at full (64-bit significand) precision, then rounded once to single precision.
    const float s = static_cast<float>(1.0L / static_cast<long double>(e.maxRow - e.minRow + 1));
    out.formatted(syntax_.scalePattern, {"scale <", s, s, " 1>"});
  }
  Line(file_, syntax_.declarationClose);
  out.endLine();
}

}  // namespace kubify
