// What every include writer shares: the room lines are built in, the bounding-box values, and the
// lines that end every declared object.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "geometry/extents.h"
#include "text/text_sink.h"
#include "writer/scene_syntax.h"

namespace kubify {

// A bounding-box value: the integer plus a single-precision margin, rounded once to single
// precision.
inline float Margin(std::int64_t value, float margin) {
  return static_cast<float>(static_cast<double>(value) + static_cast<double>(margin));
}

// Where lines are being built in place: the store, the claimed room's next byte, and the last
// place a whole line may start.
struct LineRoom {
  ByteStore* store = nullptr;
  char* at = nullptr;
  char* limit = nullptr;

  static LineRoom Claim(ByteStore& store) {
    char* at = store.Claim();
    return LineRoom{&store, at, store.ClaimEnd() - ByteStore::kClaimRoom};
  }
  // Commits what was built and claims new room in the same store.
  static LineRoom More(LineRoom room);
};

// One line of `text` and a line end; an empty text writes nothing.
void IncludeLine(ByteStore& store, std::string_view text);
// A bounding box line of `e`, where the syntax has one (a non-empty `bound.open`).
void BoundLine(ByteStore& store, const BoundText& bound, const Extents& e);

// The lines every syntax ends an object with: its texture, its bounding box around `covered`
// (everything's extents), its placement by `frame` when there is one (PictureFrame) and by
// `covered` otherwise, the scale when asked for, and the closing.
void WriteObjectEnd(ByteStore& file, const SceneSyntax& syntax, const Extents& covered,
                    const std::optional<Extents>& frame, bool scaleToUnitHeight);

}  // namespace kubify
