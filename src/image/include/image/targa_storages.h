// The readers of the Targa storages: plain rows left to right (handed out where the file window
// holds them) or right to left, and run-length streams stored bottom row first or top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/row_source.h"
#include "system/files.h"

namespace kubify {

// The image's rows as stored: where stored row s (0-based, in file order) lies and which
// picture row it is.
struct Storage {
  std::int64_t width;
  std::int64_t height;
  std::int64_t dataOffset;
  bool topRowFirst;
  bool rightToLeft;

  // Stored row of picture row `row`.
  std::int64_t StoredRow(std::int64_t row) const { return topRowFirst ? height - row : row - 1; }
  std::int64_t RowOffset(std::int64_t row) const { return dataOffset + StoredRow(row) * width; }
};

// The reader of one storage: the rows around the next picture row, from row 1 on.
class StoredRows {
 public:
  explicit StoredRows(const Storage& storage) : storage_(storage) {}
  virtual ~StoredRows() = default;
  // The rows around picture row `row`: row 1 after construction and after Restart, else the
  // row after the last one.
  virtual ImageRows Advance(std::int64_t row) = 0;
  // Back to the start, for row 1 again.
  virtual void Restart() {}
  // Pixels of run-length data that the stream lacked, once every row was read.
  virtual std::int64_t MissingPixels() const { return 0; }

 protected:
  Storage storage_;
};

// The reader for `storage`: windows of `windowSize` bytes; a run-length file stored top row
// first is decoded in blocks of about `blockSize` bytes.
std::unique_ptr<StoredRows> MakeStoredRows(InputFile& file, const Storage& storage, bool runLength,
                                           std::size_t windowSize, std::size_t blockSize);

}  // namespace kubify
