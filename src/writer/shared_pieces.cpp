#include "writer/shared_pieces.h"

namespace kubify {

namespace {

// Minus half the sum: the offset that moves the covered cells' centre to the origin.
float Centre(std::int64_t sum) { return static_cast<float>(static_cast<double>(sum) * -1.0 / 2.0); }

}  // namespace

LineRoom LineRoom::More(LineRoom room) {
  room.store->Commit(room.at);
  return Claim(*room.store);
}

void IncludeLine(ByteStore& store, std::string_view text) {
  if (text.empty()) return;
  TextSink out = TextSink::IncludeFile(store);
  out.text(text);
  out.endLine();
}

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

void WriteObjectEnd(ByteStore& file, const SceneSyntax& syntax, const Extents& covered,
                    const std::optional<Extents>& frame, bool scaleToUnitHeight) {
  TextSink out = TextSink::IncludeFile(file);
  IncludeLine(file, syntax.objectTexture);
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
  IncludeLine(file, syntax.declarationClose);
  out.endLine();
}

}  // namespace kubify
