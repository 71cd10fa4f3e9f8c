#include "geometry/conversion.h"

#include "writer/include_writer.h"
#include "writer/output_forms.h"
#include "writer/stack_writer.h"

namespace kubify {

namespace {

// A writer that also counts the solid cells of the runs it is told, so that a picture whose
// every pixel is solid can be said: one add per run, in the pen the scanner keeps in registers.
template <typename Writer>
class CountingCells {
 public:
  class Pen {
   public:
    [[gnu::always_inline]] void Run(std::int64_t y, std::int64_t first, std::int64_t last) {
      pen_.Run(y, first, last);
      cells_ += last - first + 1;
    }
    [[gnu::always_inline]] void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y) {
      pen_.Wedge(kind, cell, y);
    }

   private:
    friend class CountingCells;
    explicit Pen(typename Writer::Pen pen) : pen_(pen) {}
    typename Writer::Pen pen_;
    std::int64_t cells_ = 0;
  };

  explicit CountingCells(Writer& writer) : writer_(writer) {}
  Pen TakePen(std::int64_t y) { return Pen(writer_.TakePen(y)); }
  void Return(Pen& pen) {
    writer_.Return(pen.pen_);
    cells_ += pen.cells_;
  }
  void EndGroup(const Extents& group) { writer_.EndGroup(group); }
  std::int64_t Cells() const { return cells_; }

 private:
  Writer& writer_;
  std::int64_t cells_ = 0;
};

template <typename Writer>
ConversionResult ConvertWith(Writer& writer, RowSource& rows, const ConversionSettings& settings,
                             const std::function<void()>& progress) {
  writer.Begin(rows.Width());
  ConversionResult result;
  CountingCells<Writer> counting(writer);
  result.extents =
      ScanImage(rows, counting, ScanSettings{settings.groupRows, settings.smoothing}, progress);
  const std::int64_t pixels =
      rows.Width() > 0 && rows.Height() > 0 ? rows.Width() * rows.Height() : 0;
  result.allSolid = pixels > 0 && counting.Cells() == pixels;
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

ConversionResult ConvertMerge(RowSource& rows, ByteStore& out, const ConversionSettings& settings,
                              const std::function<void()>& progress) {
  StackWriter writer(out, settings.objectName, settings.scaleToUnitHeight, settings.smoothing,
                     kMergeSyntax);
  return ConvertWith(writer, rows, settings, progress);
}

}  // namespace kubify
