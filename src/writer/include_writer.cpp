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

LineRoom LineRoom::More(LineRoom room) {
  room.store->Commit(room.at);
  return Claim(*room.store);
}

void WriteObjectEnd(ByteStore& file, const SceneSyntax& syntax, const Extents& covered,
                    const std::optional<Extents>& frame, bool scaleToUnitHeight) {
  TextSink out = TextSink::IncludeFile(file);
  Line(file, syntax.objectTexture);
  // Bounded and placed by the extents of the geometry; an image without any keeps the ones it
  // has always had, from the extents' old starting values.
  const Extents& bound = covered.Covered() ? covered : kNoGeometryExtents;
  BoundLine(file, syntax.objectBound, bound);
  const Extents& e = frame ? *frame : bound;
  out.text(syntax.translateOpen);
  out.real(Centre(e.minColumn + e.maxColumn - 1));
  out.text(syntax.separator);
  out.real(Centre(e.minRow + e.maxRow - 1));
  out.text(syntax.translateClose);
  out.endLine();
  if (scaleToUnitHeight) {
    // 1 divided at full (64-bit significand) precision, then rounded once to single precision.
    const float s = static_cast<float>(1.0L / static_cast<long double>(e.maxRow - e.minRow + 1));
    out.formatted(syntax.scalePattern, {"scale <", s, s, " 1>"});
  }
  Line(file, syntax.declarationClose);
  out.endLine();
}

RowGroupWriter::RowGroupWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight)
    : file_(file),
      syntax_(kClassicSyntax),
      objectName_(objectName),
      scaleToUnitHeight_(scaleToUnitHeight) {
  BuildFixedPieces(rowText_, syntax_);
}

void RowGroupWriter::Begin(std::int64_t width) {
  // An image without columns has no pixels, so no row of it is ever written.
  if (width > 0) columns_ = ColumnItemsOf(width);
  Line(file_, syntax_.textureLine);
  TextSink::IncludeFile(file_).endLine();
  file_.Put(syntax_.declarationStart);
  file_.Put(objectName_);
  Line(file_, syntax_.declarationOpen);
}

LineRoom RowGroupWriter::OpenGroup(LineRoom room) {
  room.store->Commit(room.at);
  inGroup_ = true;
  Line(file_, syntax_.groupOpen);
  Line(file_, syntax_.unionOpen);
  return LineRoom::Claim(file_);
}

void RowGroupWriter::EndGroup(const Extents& group) {
  if (!inGroup_) return;
  inGroup_ = false;
  Line(file_, syntax_.unionClose);
  BoundLine(file_, syntax_.groupBound, group);
  Line(file_, syntax_.groupTexture);
  Line(file_, syntax_.groupClose);
  TextSink::IncludeFile(file_).endLine();
}

void RowGroupWriter::End(const Extents& covered, const std::optional<Extents>& frame) {
  WriteObjectEnd(file_, syntax_, covered, frame, scaleToUnitHeight_);
}

}  // namespace kubify
