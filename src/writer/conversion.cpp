#include "geometry/conversion.h"

#include "writer/include_writer.h"
#include "writer/output_forms.h"
#include "writer/stack_writer.h"

namespace kubify {

namespace {

template <typename Writer>
ConversionResult ConvertWith(Writer& writer, RowSource& rows, const ConversionSettings& settings,
                             const std::function<void()>& progress) {
  writer.Begin(rows.Width());
  ConversionResult result;
  result.extents =
      ScanImage(rows, writer, ScanSettings{settings.groupRows, settings.smoothing}, progress);
  writer.End(result.extents,
             settings.pictureFrame ? PictureFrame(rows.Width(), rows.Height()) : std::nullopt);
  result.boxes = writer.Boxes();
  result.wedges = writer.Wedges();
  result.primitives = result.boxes + result.wedges;
  return result;
}

}  // namespace

ConversionResult ConvertRowGroups(RowSource& rows, ByteStore& out,
                                  const ConversionSettings& settings,
                                  const std::function<void()>& progress) {
  RowGroupWriter writer(out, settings.objectName, settings.scaleToUnitHeight);
  return ConvertWith(writer, rows, settings, progress);
}

ConversionResult ConvertStacks(RowSource& rows, ByteStore& out, const ConversionSettings& settings,
                               const std::function<void()>& progress) {
  StackWriter writer(out, settings.objectName, settings.scaleToUnitHeight, settings.smoothing);
  return ConvertWith(writer, rows, settings, progress);
}

}  // namespace kubify
