// The extensions of the image files the readers take, which a declared object's name drops.
#pragma once

#include <string_view>

namespace kubify {

inline constexpr std::string_view kImageExtensions[] = {".tga", ".png", ".pbm",  ".pgm",  ".ppm",
                                                        ".pnm", ".pam", ".jpg",  ".jpeg", ".gif",
                                                        ".bmp", ".tif", ".tiff", ".webp"};

}  // namespace kubify
