// The Targa reader: a black-and-white Targa file of 8-bit pixels, uncompressed (image type 3) or
// run-length encoded (type 11), stored in any of the four orders the format allows (the header
// is in targa_header.h, the storages' readers in targa_storages.h).
//
// Rows and columns count from 1 in the picture, whatever the storage: row 1 is the picture's
// bottom row and column 1 its left column. Pixels that a short file lacks (the last ones stored,
// wherever they fall in the picture) read as 0, so they are solid.
//
// The rows are pulled in picture order: Rows(r) gives row r with the rows on either side, and
// compression and storage order stay in here. Memory does not depend on the image size: plain
// files are read through one window (backwards, from their end, when the top row is stored
// first) and their rows are handed out where the window holds them; run-length data and
// right-to-left rows are decoded into a few rows' room.
#pragma once

#include <cstdint>
#include <memory>

#include "image/decoded_image.h"
#include "image/packed_rows.h"
#include "image/row_ring.h"
#include "image/row_source.h"
#include "image/solid_rule.h"
#include "image/targa_header.h"
#include "system/files.h"

namespace kubify {

class StoredRows;  // the reader of one storage, in targa_storages.h

// The reader of a Targa file, or its refusal: an empty (or missing) file, or one not of image
// type 3 or 11 with 8-bit pixels.
OpenedImage OpenTarga(InputFile& file, const SolidRule& rule);

class TargaSource final : public RowSource {
 public:
  // The reader of `file`, which the caller keeps open while the source lives, whose `header`
  // CheckTarga accepted. `windowSize` bounds the reader's windows and blocks (0: sized from the
  // image's width); a window always holds at least the three rows that the wedges look at. Its
  // pixels are solid by `rule` (TargaValue).
  TargaSource(InputFile& file, const TargaHeader& header, std::size_t windowSize,
              const SolidRule& rule = {});
  // The readers refer to the file: a source stays where it was made.
  TargaSource(const TargaSource&) = delete;
  TargaSource& operator=(const TargaSource&) = delete;
  ~TargaSource() override;

  // Width and height from the header, as signed 16-bit values.
  std::int64_t Width() const override { return header_.width; }
  std::int64_t Height() const override { return header_.height; }

  // Picture row `row` (1 to Height(), for an image at least one pixel wide) with its
  // neighbours. Rows are read in order: asking for a later row reads on, asking for an earlier
  // one starts again from row 1. The pointers stay good until the next call.
  ImageRows Rows(std::int64_t row) override {
    if (row != row_) Seek(row);
    return rows_;
  }

  // Pixels past the end of a short file: from the sizes for plain data, counted while decoding
  // for run-length data (after the last row was read).
  std::int64_t MissingPixels() const override;
  // Sides of 32768 and more are negative as 16-bit values, so no row or column is read.
  std::string EmptyBecause() const override;

 private:
  void Seek(std::int64_t row);
  // The rows as stored, packed to solid bits by their values' classes.
  ImageRows Reclassified(std::int64_t row, const ImageRows& stored);

  InputFile& file_;
  TargaHeader header_;
  std::size_t windowSize_;
  // By stored value: 0 where solid, 1 where not; used only when some value other than 0 is
  // solid, or 0 is not (`reclassify_`).
  std::uint8_t classOf_[256];
  bool reclassify_;
  ByteClasses classes_;  // the values' classes, for packing reclassified rows
  std::unique_ptr<StoredRows> reader_;
  std::unique_ptr<NeighbourRows<std::uint64_t>> reclassified_;  // solid bits, with `reclassify_`
  std::int64_t row_ = 0;  // the row that rows_ is about; 0 before the first
  ImageRows rows_;
};

}  // namespace kubify
