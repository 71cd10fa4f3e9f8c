#include "writer/conversion.h"

#include "geometry/conversion.h"
#include "writer/include_writer.h"
#include "writer/scene_syntax.h"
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

ConversionResult Convert(RowSource& rows, ByteStore& out, const ConversionSettings& settings,
                         const std::function<void()>& progress) {
  if (settings.language == SceneLanguage::kToday) {
    StackWriter writer(out, settings.objectName, settings.scaleToUnitHeight, settings.smoothing);
    return ConvertWith(writer, rows, settings, progress);
  }
  RowGroupWriter writer(out, settings.objectName, settings.scaleToUnitHeight);
  return ConvertWith(writer, rows, settings, progress);
}

std::string_view TextureLine(SceneLanguage language) {
  return language == SceneLanguage::kToday ? kPovray3Syntax.textureLine
                                           : kClassicSyntax.textureLine;
}

}  // namespace kubify
