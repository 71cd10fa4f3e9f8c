/*
 * Writes the classic text's frame around the box and wedge lines: Begin opens the declaration,
 * OpenGroup and EndGroup bracket a row group, and End closes the object.
 */
#include "writer/include_writer.h"

namespace kubify {

RowGroupWriter::RowGroupWriter(ByteStore& file, std::string_view objectName, bool scaleToUnitHeight)
    : file_(file),
      syntax_(kClassicSyntax),
      objectName_(objectName),
      scaleToUnitHeight_(scaleToUnitHeight) {
  // Leaves the stored row at -1, so the first real row builds its own pieces.
  BuildFixedPieces(rowText_, syntax_);
}

void RowGroupWriter::Begin(std::int64_t width) {
  // An image without columns has no pixels, so no row of it is ever written.
  if (width > 0) columns_ = ColumnItemsOf(width);
  IncludeLine(file_, syntax_.textureLine);
  TextSink::IncludeFile(file_).endLine();
  file_.Put(syntax_.declarationStart);
  file_.Put(objectName_);
  IncludeLine(file_, syntax_.declarationOpen);
}

LineRoom RowGroupWriter::OpenGroup(LineRoom room) {
  // The lines built so far must be in the store before the group's opening follows them; the
  // caller goes on in the returned room.
  room.store->Commit(room.at);
  inGroup_ = true;
  IncludeLine(file_, syntax_.groupOpen);
  IncludeLine(file_, syntax_.unionOpen);
  return LineRoom::Claim(file_);
}

void RowGroupWriter::EndGroup(const Extents& group) {
  // A row group for which OpenGroup never ran gets no closing lines and no bound.
  if (!inGroup_) return;
  inGroup_ = false;
  IncludeLine(file_, syntax_.unionClose);
  BoundLine(file_, syntax_.groupBound, group);
  IncludeLine(file_, syntax_.groupTexture);
  IncludeLine(file_, syntax_.groupClose);
  TextSink::IncludeFile(file_).endLine();
}

void RowGroupWriter::End(const Extents& covered, const std::optional<Extents>& frame) {
  WriteObjectEnd(file_, syntax_, covered, frame, scaleToUnitHeight_);
}

}  // namespace kubify
