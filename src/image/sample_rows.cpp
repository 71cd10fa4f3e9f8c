/*
 * Turns rows of 8- or 16-bit samples into rows of bits, one per pixel, by putting pixels or byte
 * values to a solid rule. TopFirstPicture packs each row into one reused buffer, merges it into
 * its SolidBits, and finally hands that store over as the source of rows.
 */
#include "image/sample_rows.h"

#include <cstring>

#include "image/packed_rows.h"

namespace kubify {

namespace {

template <typename Sample>
void PackAs(std::uint64_t* into, const Sample* s, std::int64_t width, const SampleKind& kind,
            const SolidRule& given) {
  const std::uint32_t max = kind.max;
  const SolidRule rule = given;  // a local: the rows' stores cannot change it
  switch (kind.layout) {
    case SampleLayout::kGrey:
      PackBits(into, width, [&](std::int64_t x) { return rule.Grey(max, s[x], max); });
      break;
    case SampleLayout::kGreyAlpha:
      // Alpha follows grey but is passed first: pixel 3 reads s[7], then s[6].
      PackBits(into, width, [&](std::int64_t x) { return rule.Grey(s[2 * x + 1], s[2 * x], max); });
      break;
    case SampleLayout::kRgb:
      PackBits(into, width, [&](std::int64_t x) {
        return rule.Pixel(max, s[3 * x], s[3 * x + 1], s[3 * x + 2], max);
      });
      break;
    case SampleLayout::kRgba:
      PackBits(into, width, [&](std::int64_t x) {
        return rule.Pixel(s[4 * x + 3], s[4 * x], s[4 * x + 1], s[4 * x + 2], max);
      });
      break;
  }
}

}  // namespace

void PackSamples(std::uint64_t* into, const void* samples, std::int64_t width,
                 const SampleKind& kind, const SolidRule& rule) {
  // A census hears the pixels themselves, not every value of the classes.
  if (kind.layout == SampleLayout::kGrey && !kind.wide && rule.census == nullptr) {
    // Grey bytes through their values' classes, decided once.
    const ByteClasses classes([&](std::uint8_t v) { return rule.Grey(kind.max, v, kind.max); });
    classes.Pack(into, static_cast<const std::uint8_t*>(samples), width);
  } else if (kind.wide) {
    // `width` counts pixels, not samples: 100 wide RGBA pixels take 400 samples, 800 bytes.
    PackAs(into, static_cast<const std::uint16_t*>(samples), width, kind, rule);
  } else {
    PackAs(into, static_cast<const std::uint8_t*>(samples), width, kind, rule);
  }
}

// `bits_` must be declared before `row_`, whose size comes from it.
TopFirstPicture::TopFirstPicture(std::int64_t width, std::int64_t height, const SampleKind& kind,
                                 const SolidRule& rule)
    : bits_(std::make_unique<SolidBits>(width, height)),
      kind_(kind),
      rule_(rule),
      row_(static_cast<std::size_t>(bits_->RowWords())) {}

void TopFirstPicture::AddRow(std::int64_t stored, const void* samples) {
  PackSamples(row_.data(), samples, bits_->Width(), kind_, rule_);
  // Stored row 0 is the picture's top row. Bits are ORed in, so a row may come in several passes,
  // but a later pass cannot clear a solid pixel.
  bits_->AddToRow(stored, row_.data());
}

std::unique_ptr<RowSource> TopFirstPicture::Finish() {
  bits_->Finish();
  // Leaves `bits_` null: neither AddRow nor Finish may be called afterwards.
  return std::move(bits_);
}

}  // namespace kubify
