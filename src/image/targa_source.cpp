#include "image/targa_source.h"

#include <algorithm>
#include <cstdlib>

#include "image/targa_storages.h"

namespace kubify {

TargaSource TargaSource::Open(const std::string& name) {
  return TargaSource(InputFile::Open(name));
}

namespace {

// Fills `classOf` and says whether any value is classed otherwise than as stored.
bool ClassifyValues(std::uint8_t (&classOf)[256], bool invert, int threshold) {
  bool changed = false;
  for (int v = 0; v < 256; ++v) {
    const bool dark = threshold != 0 ? 100 * v < threshold * 255 : v == 0;
    classOf[v] = dark != invert ? 0 : 1;
    changed |= (classOf[v] == 0) != (v == 0);
  }
  return changed;
}

}  // namespace

TargaSource::TargaSource(InputFile&& file, std::size_t windowSize, bool invert, int threshold)
    : owned_(std::move(file)),
      file_(*owned_),
      header_(ReadTargaHeader(file_)),
      windowSize_(windowSize),
      reclassify_(ClassifyValues(classOf_, invert, threshold)) {}

TargaSource::TargaSource(InputFile& file, std::size_t windowSize, bool invert, int threshold)
    : file_(file),
      header_(ReadTargaHeader(file_)),
      windowSize_(windowSize),
      reclassify_(ClassifyValues(classOf_, invert, threshold)) {}

TargaSource::~TargaSource() = default;

ImageRows TargaSource::Reclassified(std::int64_t row, const ImageRows& stored) {
  const std::int64_t w = Width();
  const auto reclassify = [&](const std::uint8_t* from, std::int64_t r) {
    std::uint8_t* to = reclassified_->Slot(r);
    for (std::int64_t i = 0; i < w; ++i) to[i] = classOf_[from[i]];
  };
  // Each row is turned once: the row above as it comes into view, the first row as well.
  if (row == 1) reclassify(stored.current, 1);
  if (stored.next != nullptr) reclassify(stored.next, row + 1);
  ImageRows rows;
  rows.current = reclassified_->Slot(row);
  if (stored.previous != nullptr) rows.previous = reclassified_->Slot(row - 1);
  if (stored.next != nullptr) rows.next = reclassified_->Slot(row + 1);
  return rows;
}

std::int64_t TargaSource::MissingPixels() const {
  if (Validate() != TargaVerdict::kOk || Width() < 1 || Height() < 1) return 0;
  if (header_.RunLength()) return reader_ != nullptr ? reader_->MissingPixels() : 0;
  const std::int64_t pixels = Width() * Height();
  const std::int64_t stored = std::max<std::int64_t>(0, FileLength() - header_.PixelDataOffset());
  return std::max<std::int64_t>(0, pixels - stored);
}

void TargaSource::Seek(std::int64_t row) {
  // Rows only of an accepted image with columns and rows; anything else is a programming error.
  if (row < 1 || row > Height()) std::abort();
  if (reader_ == nullptr) {
    if (Validate() != TargaVerdict::kOk || Width() < 1) std::abort();
    const Storage storage{Width(), Height(), header_.PixelDataOffset(), header_.TopRowFirst(),
                          header_.RightToLeft()};
    // Windows of 16 times the three rows, between 256 KiB and 1 MiB: a larger window than the
    // rows need costs cache misses on busy images.
    const std::int64_t wanted =
        windowSize_ != 0 ? static_cast<std::int64_t>(windowSize_)
                         : std::clamp<std::int64_t>(16 * (2 * Width() + 64), std::int64_t{1} << 18,
                                                    std::int64_t{1} << 20);
    // A small file needs no more window than itself (the readers widen it to what they need).
    const auto window = static_cast<std::size_t>(std::min(wanted, FileLength()));
    // Run-length blocks of a quarter of the window that the width calls for: their bytes,
    // decoded and mirrored, stay in the cache while the scanner reads them.
    reader_ = MakeStoredRows(file_, storage, header_.RunLength(), window,
                             static_cast<std::size_t>(wanted / 4));
    if (reclassify_) reclassified_ = std::make_unique<RowRing>(Width());
  }
  if (row < row_) {
    reader_->Restart();
    row_ = 0;
  }
  while (row_ < row) {
    ++row_;
    rows_ = reader_->Advance(row_);
    if (reclassify_) rows_ = Reclassified(row_, rows_);
  }
}

}  // namespace kubify
