// The picture formats that a file's first bytes tell: asked when an include file turns out to be
// a picture, and when an input image is of a format that is not read, to say how to convert it.
#pragma once

#include <cstddef>
#include <string>

namespace kubify {

// The most first bytes that the signatures look at (an SVG file's "<svg" may follow an XML
// declaration and a document type).
inline constexpr std::size_t kSignatureBytes = 512;

struct PictureSignature {
  const char* kind;  // "a PNG", "an SVG"
  // For a format that is not read: a command that makes a PNG file of it, with $IN for the file
  // and $OUT for the PNG file; null for the formats that are read.
  const char* convert;
};

// The format whose signature the file's first `size` bytes begin with, else null: PNG, GIF, JPEG,
// BMP, TIFF, WebP, netpbm (P1 to P7), and the formats that are not read (SVG, PDF, PostScript,
// HEIC, AVIF, JPEG XL, JPEG 2000, Photoshop, GIMP).
const PictureSignature* FindPictureSignature(const unsigned char* head, std::size_t size);

// The kind alone ("a PNG"), or null.
inline const char* PictureFormat(const unsigned char* head, std::size_t size) {
  const PictureSignature* signature = FindPictureSignature(head, size);
  return signature != nullptr ? signature->kind : nullptr;
}

// For a format that is not read: "; convert it first, e.g. rsvg-convert logo.svg -o logo.png",
// `path` and the PNG file's name beside it (its extension replaced) quoted for a shell where they
// need it. Empty for the formats that are read.
std::string ConvertAdvice(const PictureSignature& signature, const std::string& path);

}  // namespace kubify
