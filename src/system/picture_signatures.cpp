#include "system/picture_signatures.h"

#include <cstring>
#include <string_view>

namespace kubify {

namespace {

using Bytes = std::string_view;

// Whether `bytes` holds `signature` at `at`.
bool At(Bytes bytes, Bytes signature, std::size_t at = 0) {
  return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

bool Png(Bytes b) { return At(b, "\x89PNG\r\n\x1a\n"); }
bool Gif(Bytes b) { return At(b, "GIF87a") || At(b, "GIF89a"); }
bool Jpeg(Bytes b) { return At(b, "\xff\xd8\xff"); }
// "BM", the header's reserved bytes, which are zero, and the size of one of the headers that
// follow (when the file is that long), so that a text beginning "BM" is none.
bool Bmp(Bytes b) {
  if (!At(b, "BM") || b.size() < 10 || !At(b, Bytes("\0\0\0\0", 4), 6)) return false;
  if (b.size() < 18) return true;
  const auto size = static_cast<unsigned char>(b[14]);
  return At(b, Bytes("\0\0\0", 3), 15) && (size == 12 || size == 40 || size == 52 || size == 56 ||
                                           size == 64 || size == 108 || size == 124);
}
bool Tiff(Bytes b) { return At(b, Bytes("II*\0", 4)) || At(b, Bytes("MM\0*", 4)); }
bool Webp(Bytes b) { return At(b, "RIFF") && At(b, "WEBP", 8); }
bool Netpbm(Bytes b) {
  return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && b[2] != '\0' &&
         std::strchr(" \t\n\v\f\r", b[2]) != nullptr;
}
// An SVG document: its "<svg" element first, or after an XML declaration, comments or a
// document type, among the first bytes.
bool Svg(Bytes b) {
  std::size_t at = At(b, "\xef\xbb\xbf") ? 3 : 0;
  while (at < b.size() && std::strchr(" \t\r\n", b[at]) != nullptr && b[at] != '\0') ++at;
  if (At(b, "<svg", at)) return true;
  return (At(b, "<?xml", at) || At(b, "<!--", at) || At(b, "<!DOCTYPE", at)) &&
         b.find("<svg") != Bytes::npos;
}
bool Pdf(Bytes b) { return At(b, "%PDF-"); }
bool PostScript(Bytes b) { return At(b, "%!PS") || At(b, "\xc5\xd0\xd3\xc6"); }
// The ISO media file of a still picture: a "ftyp" box whose major brand names it.
bool Brand(Bytes b, std::initializer_list<Bytes> brands) {
  if (!At(b, "ftyp", 4)) return false;
  for (const Bytes brand : brands) {
    if (At(b, brand, 8)) return true;
  }
  return false;
}
bool Heic(Bytes b) { return Brand(b, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1"}); }
bool Avif(Bytes b) { return Brand(b, {"avif", "avis"}); }
bool JpegXl(Bytes b) { return At(b, "\xff\x0a") || At(b, Bytes("\0\0\0\x0cJXL \r\n\x87\n", 12)); }
bool Jpeg2000(Bytes b) {
  return At(b, Bytes("\0\0\0\x0cjP  \r\n\x87\n", 12)) || At(b, "\xff\x4f\xff\x51");
}
bool Photoshop(Bytes b) { return At(b, "8BPS"); }
bool Gimp(Bytes b) { return At(b, "gimp xcf"); }

const struct {
  bool (*matches)(Bytes);
  PictureSignature signature;
} kSignatures[] = {
    {Png, {"a PNG", nullptr}},
    {Gif, {"a GIF", nullptr}},
    {Jpeg, {"a JPEG", nullptr}},
    {Bmp, {"a BMP", nullptr}},
    {Tiff, {"a TIFF", nullptr}},
    {Webp, {"a WebP", nullptr}},
    {Netpbm, {"a netpbm", nullptr}},
    {Svg, {"an SVG", "rsvg-convert $IN -o $OUT"}},
    {Pdf, {"a PDF", "pdftocairo -png -singlefile $IN $STEM"}},
    {PostScript, {"a PostScript", "convert $IN $OUT"}},
    {Heic, {"a HEIC", "heif-convert $IN $OUT"}},
    {Avif, {"an AVIF", "heif-convert $IN $OUT"}},
    {JpegXl, {"a JPEG XL", "djxl $IN $OUT"}},
    {Jpeg2000, {"a JPEG 2000", "opj_decompress -i $IN -o $OUT"}},
    {Photoshop, {"a Photoshop", "convert $IN[0] $OUT"}},
    {Gimp, {"a GIMP", "convert $IN -flatten $OUT"}},
};

// `text` as one shell word.
std::string Quoted(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789._/-+,") == std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

const PictureSignature* FindPictureSignature(const unsigned char* head, std::size_t size) {
  const Bytes bytes(reinterpret_cast<const char*>(head), size);
  for (const auto& entry : kSignatures) {
    if (entry.matches(bytes)) return &entry.signature;
  }
  return nullptr;
}

std::string ConvertAdvice(const PictureSignature& signature, const std::string& path) {
  if (signature.convert == nullptr) return {};
  // The PNG beside the file: its name with the extension replaced, or added.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  std::string command = signature.convert;
  const auto replace = [&](std::string_view name, const std::string& with) {
    const std::size_t at = command.find(name);
    if (at != std::string::npos) command.replace(at, name.size(), with);
  };
  // "[0]" after the input belongs to the tool's word for it.
  const std::size_t first = command.find("$IN[0]");
  if (first != std::string::npos) command.replace(first, 6, Quoted(path + "[0]"));
  replace("$IN", Quoted(path));
  replace("$OUT", Quoted(stem + ".png"));
  replace("$STEM", Quoted(stem));
  return "; convert it first, e.g. " + command;
}

}  // namespace kubify
