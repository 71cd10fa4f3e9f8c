#include "geometry/conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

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

// A sink that passes on the wedges of cells that `filled` leaves empty, and nothing else
// changed: one layer's wedges stay out of the cells of the others. Row y of `filled` is read when
// the scanner begins row y.
template <typename Sink>
class WedgesWhereEmpty {
 public:
  class Pen {
   public:
    void Run(std::int64_t y, std::int64_t first, std::int64_t last) { pen_.Run(y, first, last); }
    void Wedge(WedgeKind kind, std::int64_t cell, std::int64_t y) {
      const bool taken = bits_ != nullptr ? SolidIn(bits_, cell) : SolidIn(bytes_, cell);
      if (!taken) pen_.Wedge(kind, cell, y);
    }

   private:
    friend class WedgesWhereEmpty;
    Pen(typename Sink::Pen pen, const ImageRows& filled)
        : pen_(pen), bits_(filled.currentBits), bytes_(filled.current) {}
    typename Sink::Pen pen_;
    const std::uint64_t* bits_;
    const std::uint8_t* bytes_;
  };

  WedgesWhereEmpty(Sink& sink, RowSource& filled) : sink_(sink), filled_(filled) {}
  Pen TakePen(std::int64_t y) { return Pen(sink_.TakePen(y), filled_.Rows(y)); }
  void Return(Pen& pen) { sink_.Return(pen.pen_); }
  void EndGroup(const Extents& group) { sink_.EndGroup(group); }

 private:
  Sink& sink_;
  RowSource& filled_;
};

template <typename Writer>
ConversionResult ConvertWith(Writer& writer, RowSource& rows, const ConversionSettings& settings,
                             const std::function<void()>& progress, RowSource* filled = nullptr) {
  writer.Begin(rows.Width());
  ConversionResult result;
  CountingCells<Writer> counting(writer);
  const ScanSettings scan{settings.groupRows, settings.smoothing};
  if (filled != nullptr) {
    WedgesWhereEmpty<CountingCells<Writer>> outside(counting, *filled);
    result.extents = ScanImage(rows, outside, scan, progress);
  } else {
    result.extents = ScanImage(rows, counting, scan, progress);
  }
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

// Where a layer's colour is first met reading the picture from its top row, left to right: the
// row (counted from the bottom) and column of that pixel; none for a colour the picture lacks.
struct FirstMet {
  std::int64_t row = 0;
  std::int64_t column = 0;
  bool Before(const FirstMet& other) const {
    return row != other.row ? row > other.row : column < other.column;
  }
};

std::optional<FirstMet> FirstPixel(RowSource& rows) {
  std::optional<FirstMet> first;
  const std::int64_t width = rows.Width();
  if (width <= 0) return first;
  // The rows come from the bottom up: the last row with a solid pixel is the top one.
  for (std::int64_t y = 1; y <= rows.Height(); ++y) {
    const ImageRows r = rows.Rows(y);
    if (r.currentBits != nullptr) {
      for (std::int64_t word = 0; word * 64 < width; ++word) {
        if (const std::uint64_t bits = r.currentBits[word]; bits != 0) {
          first = FirstMet{y, word * 64 + std::countr_zero(bits) + 1};
          break;
        }
      }
    } else {
      for (std::int64_t x = 1; x <= width; ++x) {
        if (SolidIn(r.current, x)) {
          first = FirstMet{y, x};
          break;
        }
      }
    }
  }
  return first;
}

// A colour sample as a fraction of its largest value, with at most four digits.
float ColourFraction(std::uint32_t sample, std::uint32_t max) {
  return static_cast<float>(std::round(static_cast<double>(sample) * 10000.0 / max) / 10000.0);
}

// The texture line of a layer, which a scene may declare before the include.
std::string LayerTextureLine(const std::string& name, const LayerColour& colour) {
  MemoryStore line;
  TextSink out = TextSink::IncludeFile(line);
  out.text("#ifndef (" + name + "_Texture) #declare " + name +
           "_Texture = texture { pigment { srgb <");
  out.real(ColourFraction(colour.red, colour.max));
  out.text(",");
  out.real(ColourFraction(colour.green, colour.max));
  out.text(",");
  out.real(ColourFraction(colour.blue, colour.max));
  out.text("> } } #end");
  return line.Contents();
}

// NAME as the union of its layers, already placed: a lone layer in an object, none as the empty
// object of today's text.
void WriteLayersUnion(ByteStore& out, std::string_view name,
                      const std::vector<DeclaredLayer>& layers) {
  const SceneSyntax& syntax = kPovray3Syntax;
  TextSink sink = TextSink::IncludeFile(out);
  out.Put(syntax.declarationStart);
  out.Put(name);
  if (layers.empty()) {
    sink.text(syntax.emptyDeclaration);
  } else {
    sink.text(layers.size() == 1 ? syntax.loneDeclarationOpen : syntax.declarationOpen);
    sink.endLine();
    for (const DeclaredLayer& layer : layers) {
      sink.text("    object { " + layer.name + " }");
      sink.endLine();
    }
  }
  sink.text(syntax.declarationClose);
  sink.endLine();
  sink.endLine();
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

ConversionResult ConvertLayers(RowSource& rows, ByteStore& out, const ConversionSettings& settings,
                               const std::function<void()>& progress) {
  // The colours the picture uses, in the order first met; one pass each, as the census does not
  // say where it met them.
  struct Layer {
    LayerColour colour;
    FirstMet first;
  };
  std::vector<Layer> layers;
  for (const LayerColour& colour : settings.layers) {
    SolidRule rule;
    rule.layer = colour;
    std::unique_ptr<RowSource> layer = settings.openLayer(rule);
    if (const std::optional<FirstMet> first = FirstPixel(*layer)) {
      layers.push_back({colour, *first});
    }
  }
  std::sort(layers.begin(), layers.end(),
            [](const Layer& a, const Layer& b) { return a.first.Before(b.first); });

  ConversionSettings each = settings;
  each.pictureFrame = true;
  ConversionResult result;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::string name = std::string(settings.objectName) + "_" + std::to_string(i + 1);
    // The first layer's text begins as every "/3" text does, so that an include keeps one
    // syntax; the wedge shapes are declared once.
    std::string textureLine = LayerTextureLine(name, layers[i].colour);
    if (i == 0) {
      textureLine = std::string(kPovray3Syntax.textureLine) +
                    std::string(TextSink::kIncludeLineEnd) + textureLine;
    }
    const std::string objectTexture =
        "#ifndef (Kubify_Untextured) texture { " + name + "_Texture } #end";
    SceneSyntax syntax = kPovray3Syntax;
    syntax.textureLine = textureLine;
    syntax.objectTexture = objectTexture;
    SolidRule rule;
    rule.layer = layers[i].colour;
    std::unique_ptr<RowSource> layer = settings.openLayer(rule);
    // With smoothing, the picture's opaque pixels too: a wedge goes only where no layer is.
    std::unique_ptr<RowSource> filled;
    if (settings.smoothing) {
      SolidRule opaque;
      opaque.opaqueOnly = true;
      filled = settings.openLayer(opaque);
    }
    const std::int64_t before = out.BytesPut();
    StackWriter writer(out, name, settings.scaleToUnitHeight, settings.smoothing && i == 0, syntax);
    each.objectName = name;
    const ConversionResult converted = ConvertWith(writer, *layer, each, progress, filled.get());
    result.boxes += converted.boxes;
    result.wedges += converted.wedges;
    if (converted.extents.Covered()) Widen(result.extents, converted.extents);
    result.layers.push_back(
        {name, converted.primitives, converted.extents, out.BytesPut() - before});
  }
  if (layers.empty()) {
    // No colour, no layer: the include still begins as a "/3" text does.
    IncludeLine(out, kPovray3Syntax.textureLine);
    IncludeLine(out, "");
  }
  WriteLayersUnion(out, settings.objectName, result.layers);
  result.primitives = result.boxes + result.wedges;
  (void)rows;
  return result;
}

}  // namespace kubify
