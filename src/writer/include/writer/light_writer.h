// The light form ("/L"): the object is an isosurface over a mask picture that the run writes
// beside the include, a 1-bit PNG with one pixel per cell, white where the cell is solid.
//
// The rows are read from the bottom of the picture up and the mask is written as they come, in
// constant memory, so the mask holds the picture's bottom row first; the text turns it back.
// Every solid cell is exactly inside the surface: the function is the mask's grey level, without
// interpolation, read in its picture's box, and a view from the front sees the box's face
// wherever the mask is white.
#pragma once

#include <string>
#include <string_view>

namespace kubify {

// The mask picture's name for the include `includeName` (as it was found) and the object
// `objectName`: the include's folder and its name without its extension, a "-", the
// object's name and ".png" ("LOGO.INC" and LOGO give "LOGO-LOGO.png"), so that two objects of
// one include never share a mask.
std::string MaskPath(std::string_view includeName, std::string_view objectName);

// Whether the first bytes `head` of a file are those of a mask picture this program wrote: a PNG
// with the mask's own text chunk before its image data.
bool IsOwnMask(std::string_view head);

}  // namespace kubify
