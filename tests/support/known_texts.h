// Console lines and include texts that several end-to-end tests expect, written out once by hand:
// a changed byte in the program must fail every test that expects these, so none of them is
// built with the program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kubify::test {

// The console's first lines.
inline const std::string kBanner = "KUBIFY version 2\n\n";
// The refusals of a missing or empty image and of one that is not black-and-white.
inline const std::string kMissingImage =
    "Input Targa file either does not exist \nor it has an incorrect file size.\n";
inline const std::string kNotBlackAndWhite =
    "Input Targa file is not a B&W 8-bit image. (Type 3)\n";

// The usage text.
inline const std::string kUsageText =
    "Usage:\n"
    "KUBIFY INPUT OUTPUT [/Bn] [/S] [/1] [/3] [/I] [/Tnn] [/V]\n"
    "       [/F] [/A] [/Dn] [/C] [/M] [/L]\n"
    "\n"
    "INPUT is the image: PNG, JPEG, GIF, BMP, TIFF, netpbm or Targa file\n"
    "      (.TGA added when no extension)\n"
    "OUTPUT is the POV #include file (.INC added when no extension)\n"
    "/S  - Enables smoothing.\n"
    "/Bn - Indicates a bounding level.  Must be 1-9, default is 3.\n"
    "/1  - Scales object to a height of 1 unit.\n"
    "/3  - Writes POV-Ray 3.x syntax (3.7 and later).\n"
    "/I  - Inverts: light pixels are solid.\n"
    "/Tnn - Dark below nn percent lightness (1-99, default 50).\n"
    "/V  - Says what was declared, on standard error.\n"
    "/F  - Places the object by the picture's frame, not its solid pixels.\n"
    "/A  - Solid where opaque, whatever the colour.\n"
    "/Dn - Drops specks of at most n pixels (1-9999).\n"
    "/C  - One object per colour (POV-Ray 3.x).\n"
    "/M  - Merges the boxes, for glass (POV-Ray 3.x).\n"
    "/L  - Light: an isosurface of a mask picture beside it (POV-Ray 3.x).\n"
    "Options may also be written -s -bN -1 -3 -i -tNN -v -f -a -dN -c -m -l,\n"
    "and together: -3s.\n"
    "A - for INPUT or OUTPUT is standard input or output.\n"
    "\n"
    "Examples:\n"
    "KUBIFY a-bookmn bookman\n"
    "KUBIFY mypic-z z-object /s /b6\n"
    "KUBIFY pictures/logo.png logo.inc /3/s\n";

// A single solid pixel, the summary of its conversion, and its classic include text declared as
// `name`.
inline const std::string kDot = TargaBytes(1, 1, {0});
inline const std::string kOnePrimitive = "\nNumber of primitives in output object:  1 \n\n";
inline std::string DotInclude(const std::string& name) {
  return CrLf({
      "#declare Texture1 = texture { color red 1 }",
      "",
      "#declare " + name + " = composite {",
      "    object {",
      "        union {",
      "            box { < 0  0 -.5>< 1  1 .5>}",
      "        }",
      "    bounded_by{ box{<-.01 -.01 -.51>< 1.01  1.01 .51>} }",
      "    texture { Texture1 }",
      "    }",
      "",
      "bounded_by{ box{<-.02 -.02 -.52>< 1.02  1.02 .52>} }",
      "translate <-.5 -.5 0>",
      "}",
      "",
  });
}

// The classic include text with "/1" of an image without a solid pixel, declared as BLANK: the
// trailer of the untouched extents.
inline const std::vector<std::string> kBlankIncludeLines = {
    "#declare Texture1 = texture { color red 1 }",
    "",
    "#declare BLANK = composite {",
    "bounded_by{ box{< 9998.98  9998.98 -.52>< .02  .02 .52>} }",
    "translate <-4999.5 -4999.5 0>",
    "scale < -.000100 -.000100  1>",
    "}",
    "",
};

// The worked example: three runs in two rows of six pixels, row 1 first.
inline const std::vector<std::uint8_t> kWorkedPixels = {255, 255, 0,   0,   0,   255,
                                                        0,   0,   255, 255, 255, 0};
// Its one group block in the classic syntax.
inline const std::vector<std::string> kWorkedGroupLines = {
    "    object {",
    "        union {",
    "            box { < 2  0 -.5>< 5  1 .5>}",
    "            box { < 0  1 -.5>< 2  2 .5>}",
    "            box { < 5  1 -.5>< 6  2 .5>}",
    "        }",
    "    bounded_by{ box{<-.01 -.01 -.51>< 6.01  2.01 .51>} }",
    "    texture { Texture1 }",
    "    }",
    "",
};
// Its whole classic include text with "/1", declared as PIC.
inline const std::string kWorkedInclude =
    CrLf({"#declare Texture1 = texture { color red 1 }", "", "#declare PIC = composite {"}) +
    CrLf(kWorkedGroupLines) +
    CrLf({
        "bounded_by{ box{<-.02 -.02 -.52>< 6.02  2.02 .52>} }",
        "translate <-3 -1 0>",
        "scale < 0.500000 0.500000  1>",
        "}",
        "",
    });

}  // namespace kubify::test
