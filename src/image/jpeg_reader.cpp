/*
 * Decodes a JPEG file whole through libjpeg, one scanline at a time, into a TopFirstPicture that
 * packs each row to solid bits. libjpeg pulls its bytes through Fill and Skip, and its errors and
 * warnings go to Stop, which jumps back to the setjmp in OpenJpeg; that one place cleans up and
 * turns the failure into a refusal or a rethrown exception. The callbacks and OpenJpeg share one
 * heap-allocated Decoder, reached through client_data.
 */
#include "image/jpeg_reader.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/sample_rows.h"

namespace kubify {

namespace {

// libjpeg's error manager, the source that reads the file, and where a failure stops decoding.
// No C++ object lives in the frames that longjmp leaves.
struct Decoder {
  jpeg_error_mgr error;
  jpeg_source_mgr source;
  std::jmp_buf stop;
  char reason[JMSG_LENGTH_MAX] = {};
  InputFile* file = nullptr;
  // File offset of the next read: the bytes before it have already been handed to libjpeg.
  std::int64_t offset = 0;
  std::optional<FatalFailure> failure;
  bool tooLarge = false;
  // Set after setjmp, so kept here rather than in the frame that longjmp goes back to.
  std::unique_ptr<TopFirstPicture> picture;
  std::vector<JSAMPLE> row;
  std::vector<std::uint16_t> rgb;
  unsigned char buffer[1 << 16];
};

Decoder& Of(j_common_ptr cinfo) { return *static_cast<Decoder*>(cinfo->client_data); }

// A reason already written, as Fill does at the end of the file, is kept; otherwise libjpeg words
// its current message.
[[noreturn]] void Stop(j_common_ptr cinfo) {
  Decoder& d = Of(cinfo);
  if (d.reason[0] == '\0') cinfo->err->format_message(cinfo, d.reason);
  std::longjmp(d.stop, 1);
}

// Warnings are damage too: a warned-about file is not decodable whole.
void Message(j_common_ptr cinfo, int level) {
  // libjpeg gives warnings level -1 and trace messages 0 or more, so traces are dropped.
  if (level < 0) Stop(cinfo);
}

void Init(j_decompress_ptr) {}
void Term(j_decompress_ptr) {}

boolean Fill(j_decompress_ptr cinfo) {
  Decoder& d = Of(reinterpret_cast<j_common_ptr>(cinfo));
  std::size_t got = 0;
  try {
    got = d.file->ReadAt(d.offset, d.buffer, sizeof d.buffer);
  } catch (const FatalFailure& failure) {
    d.failure = failure;
    Stop(reinterpret_cast<j_common_ptr>(cinfo));
  }
  // libjpeg is never given an empty buffer: a file that ends early stops the decoding here.
  if (got == 0) {
    std::snprintf(d.reason, sizeof d.reason, "Premature end of JPEG file");
    Stop(reinterpret_cast<j_common_ptr>(cinfo));
  }
  d.offset += static_cast<std::int64_t>(got);
  d.source.next_input_byte = d.buffer;
  d.source.bytes_in_buffer = got;
  return TRUE;
}

// A skip may be longer than the buffer: with 10 bytes held, a skip of 50 drops those, refills and
// drops 40 more. A count of 0 or less does nothing.
void Skip(j_decompress_ptr cinfo, long count) {
  Decoder& d = Of(reinterpret_cast<j_common_ptr>(cinfo));
  while (count > 0) {
    if (d.source.bytes_in_buffer == 0) Fill(cinfo);
    const std::size_t n = std::min(static_cast<std::size_t>(count), d.source.bytes_in_buffer);
    d.source.next_input_byte += n;
    d.source.bytes_in_buffer -= n;
    count -= static_cast<long>(n);
  }
}

// CMYK as RGB, exactly: each channel (255 - C)(255 - K) of 255 * 255, where a file with
// Adobe's marker stores 255 - C and 255 - K themselves.
void CmykRow(const JSAMPLE* cmyk, std::uint16_t* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    const JSAMPLE* p = cmyk + 4 * x;
    const auto light = [&](int i) { return inverted ? p[i] : 255 - p[i]; };
    const unsigned k = light(3);
    // The product is at most 65025, which fits 16 bits. Without inversion, C = 55 and K = 155 give
    // 200 * 100 = 20000.
    for (int i = 0; i < 3; ++i) rgb[3 * x + i] = static_cast<std::uint16_t>(light(i) * k);
  }
}

}  // namespace

bool HasJpegSignature(const std::uint8_t* bytes, std::size_t count) {
  return count >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

OpenedImage OpenJpeg(InputFile& file, const SolidRule& rule) {
  auto d = std::make_unique<Decoder>();
  d->file = &file;
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&d->error);
  d->error.error_exit = Stop;
  d->error.emit_message = Message;
  // Set before jpeg_create_decompress, which keeps err and client_data, because creation can
  // itself fail through Stop.
  cinfo.client_data = d.get();
  if (setjmp(d->stop) != 0) {
    jpeg_destroy_decompress(&cinfo);
    // A failed read of the file goes on as the exception it was, not as a damaged picture.
    if (d->failure) throw *d->failure;
    if (d->tooLarge) return TooLarge(cinfo.image_width, cinfo.image_height);
    return Refused(ImageRefusal::Kind::kDamaged, d->reason);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &d->source;
  // make_unique zeroed the source, so bytes_in_buffer starts at 0 and libjpeg's first read calls
  // Fill.
  d->source.init_source = Init;
  d->source.fill_input_buffer = Fill;
  d->source.skip_input_data = Skip;
  d->source.resync_to_restart = jpeg_resync_to_restart;
  d->source.term_source = Term;
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg turns YCCK into CMYK but not CMYK into RGB; CmykRow does that step.
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  // Checked from the header alone, before jpeg_start_decompress allocates for the picture's size.
  if (cinfo.image_width > kMaxSide || cinfo.image_height > kMaxSide) {
    d->tooLarge = true;
    Stop(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  jpeg_start_decompress(&cinfo);
  const std::int64_t width = cinfo.output_width;
  const SampleKind kind = cmyk   ? SampleKind{SampleLayout::kRgb, 255 * 255, true}
                          : grey ? SampleKind{SampleLayout::kGrey, 255, false}
                                 : SampleKind{SampleLayout::kRgb, 255, false};
  d->picture = std::make_unique<TopFirstPicture>(width, cinfo.output_height, kind, rule);
  std::vector<JSAMPLE>& row = d->row;
  row.resize(static_cast<std::size_t>(width * cinfo.output_components));
  if (cmyk) d->rgb.resize(static_cast<std::size_t>(3 * width));
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which moves output_scanline on.
    const std::int64_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cmyk) {
      CmykRow(row.data(), d->rgb.data(), cinfo.output_width, cinfo.saw_Adobe_marker);
      d->picture->AddRow(y, d->rgb.data());
    } else {
      d->picture->AddRow(y, row.data());
    }
  }
  // Reads on to the end-of-image marker, so a file cut after its last row is still refused.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d->picture->Finish();
}

}  // namespace kubify
