#include "writer/include_writer.h"

namespace kubify {

namespace {

// Minus half the sum: the offset that moves the covered cells' centre to the origin.
float Centre(std::int64_t sum) { return static_cast<float>(static_cast<double>(sum) * -1.0 / 2.0); }

void BoundLine(TextSink& out, const BoundText& bound, const Extents& e) {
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
      heldGroups_(heldMemory),
      heldMember_(heldMemory),
      groupsOut_(&file),
      target_(&file) {
  BuildFixedPieces(rowText_, syntax_);
}

void IncludeWriter::Line(ByteStore& store, std::string_view text) {
  if (text.empty()) return;
  TextSink out = TextSink::IncludeFile(store);
  out.text(text);
  out.endLine();
}

void IncludeWriter::Begin(std::int64_t width) {
  // An image without columns has no pixels, so no row of it is ever written.
  if (width > 0) columns_ = ColumnItemsOf(width);
  Line(file_, syntax_.textureLine);
  TextSink::IncludeFile(file_).endLine();
  file_.Put(syntax_.declarationStart);
  file_.Put(objectName_);
  // Where a lone member is an object, the declaration's opening waits for the row groups.
  declarationWaits_ = !syntax_.loneDeclarationOpen.empty();
  if (!declarationWaits_) Line(file_, syntax_.declarationOpen);
}

LineRoom IncludeWriter::MoreRoom(LineRoom room) {
  room.store->Commit(room.at);
  return Claim(*room.store);
}

void IncludeWriter::Release(HeldText& held, ByteStore& into, std::string_view opening) {
  Line(into, opening);
  spilled_ += held.Spilled();
  held.MoveTo(into);
}

void IncludeWriter::EndDeclaration(std::string_view opening) {
  if (!declarationWaits_) return;
  declarationWaits_ = false;
  Release(heldGroups_, file_, opening);
  groupsOut_ = &file_;
}

LineRoom IncludeWriter::Member(LineRoom room) {
  room.store->Commit(room.at);
  if (groupMembers_ == 0) {
    // The group's first primitive: a group with geometry begins.
    if (++groups_ == 1) {
      if (declarationWaits_) groupsOut_ = &heldGroups_;
    } else {
      EndDeclaration(syntax_.declarationOpen);
    }
    Line(*groupsOut_, syntax_.groupOpen);
    target_ = groupsOut_;
    if (syntax_.loneGroupOpen.empty()) {
      Line(*target_, syntax_.unionOpen);
      counting_ = false;
    } else {
      target_ = &heldMember_;
    }
  } else {
    // A second primitive: the group is a union.
    Release(heldMember_, *groupsOut_, syntax_.unionOpen);
    target_ = groupsOut_;
    counting_ = false;
  }
  ++groupMembers_;
  return Claim(*target_);
}

void IncludeWriter::EndGroup(const Extents& group) {
  if (groupMembers_ == 0) return;
  if (target_ == &heldMember_) {
    Release(heldMember_, *groupsOut_, syntax_.loneGroupOpen);
    target_ = groupsOut_;
  }
  ByteStore& out = *target_;
  Line(out, syntax_.unionClose);
  if (!syntax_.groupBound.open.empty()) {
    TextSink sink = TextSink::IncludeFile(out);
    BoundLine(sink, syntax_.groupBound, group);
  }
  Line(out, syntax_.groupTexture);
  Line(out, syntax_.groupClose);
  TextSink::IncludeFile(out).endLine();
  groupMembers_ = 0;
  counting_ = true;
}

void IncludeWriter::End(const Extents& covered) {
  EndDeclaration(groups_ == 1 ? syntax_.loneDeclarationOpen : syntax_.declarationOpen);
  TextSink out = TextSink::IncludeFile(file_);
  Line(file_, syntax_.objectTexture);
  // Placed by the extents of the geometry; an image without any keeps the placement it has
  // always had, from the extents' old starting values.
  const Extents& e = covered.Covered() ? covered : kNoGeometryExtents;
  if (!syntax_.objectBound.open.empty()) BoundLine(out, syntax_.objectBound, e);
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
