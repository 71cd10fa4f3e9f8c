// The scene-language texts of the include file, one table per syntax: the classic one (POV-Ray
// 1 and 2), written in row groups by RowGroupWriter, and today's ("/3"), written as one union by
// StackWriter, which puts commas between vector components, a pigment in the texture, no
// bounded_by at all, and the texture once on the declared object. Every text the include
// writers write comes from here.
#pragma once

#include <string_view>

namespace kubify {

// A bounding box line: open, the minima, middle, the maxima, close; the margin widens the box on
// every side. An empty `open` means no bounding box.
struct BoundText {
  std::string_view open = {};
  std::string_view middle = {};
  std::string_view close = {};
  float margin = 0;
};

// The classic include text is
//
//   textureLine, an empty line, declarationStart NAME declarationOpen
//   per row group with geometry:
//     groupOpen, unionOpen, the group's box and wedge lines, unionClose, groupBound,
//     groupTexture, groupClose, an empty line
//   objectTexture, objectBound, translateOpen x separator y translateClose, the scale line,
//   declarationClose, an empty line
//
// where an empty text (the default) writes no line. A box line is boxOpen x0 separator y0
// boxMiddle x1 separator y1 boxClose; a wedge is the template line, then its placement, x
// separator y wedgeClose.
//
// Today's text is textureLine, wedgeShapes (with smoothing), an empty line, declarationStart
// NAME and the opening (declarationOpen, or loneDeclarationOpen for one primitive, or
// emptyDeclaration for none), the box and wedge lines, then the same trailer. There a wedge is
// one line: its placement (the copy of its shape), x separator y wedgeClose.
struct SceneSyntax {
  std::string_view textureLine = {};
  std::string_view wedgeShapes = {};
  std::string_view declarationStart = "#declare ";
  std::string_view declarationOpen = {};
  // A union of fewer than two members draws a warning from POV-Ray 3.7, so today's syntax wraps
  // a lone primitive in an object instead, and an object without any in an intersection of two
  // half-spaces that do not meet: it parses quietly and holds nothing.
  std::string_view loneDeclarationOpen = {};
  std::string_view emptyDeclaration = {};
  std::string_view groupOpen = "    object {";
  std::string_view unionOpen = "        union {";
  std::string_view unionClose = "        }";
  BoundText groupBound = {};
  std::string_view groupTexture = {};
  std::string_view groupClose = "    }";
  std::string_view objectTexture = {};
  BoundText objectBound = {};
  std::string_view translateOpen = "translate <";
  std::string_view separator = {};  // between two numbers of a vector
  std::string_view translateClose = {};
  // Filled with "scale <", the factor twice and " 1>" (TextSink::formatted).
  std::string_view scalePattern = {};
  std::string_view declarationClose = "}";
  std::string_view boxOpen = "            box { <";
  std::string_view boxMiddle = {};
  std::string_view boxClose = {};
  std::string_view wedgeTemplate = {};  // 77 characters
  std::string_view wedgeNextStart = {};
  std::string_view wedgePreviousStart = {};
  std::string_view wedgeNextEnd = {};
  std::string_view wedgePreviousEnd = {};
  std::string_view wedgeClose = {};
};

// The fixed first line of every classic wedge: 67 characters in a field of 77, so it ends in ten
// blanks.
inline constexpr std::string_view WedgeTemplate =
    "intersection{box{<-0 -0 -.5><1 1 .5>}plane{<0 1 0>0 rotate<0 0 45>}          ";

inline constexpr SceneSyntax kClassicSyntax{
    .textureLine = "#declare Texture1 = texture { color red 1 }",
    .declarationOpen = " = composite {",
    .groupBound = {"    bounded_by{ box{<", "-.51><", ".51>} }", 0.01f},
    .groupTexture = "    texture { Texture1 }",
    .objectBound = {"bounded_by{ box{<", "-.52><", ".52>} }", 0.02f},
    .separator = "",
    .translateClose = "0>",
    .scalePattern = "& #.###### #.###### &",
    .boxMiddle = "-.5><",
    .boxClose = ".5>}",
    .wedgeTemplate = WedgeTemplate,
    .wedgeNextStart = "rotate <0 0 90> translate<",
    .wedgePreviousStart = "translate<",
    .wedgeNextEnd = "rotate <0 0 180> translate<",
    .wedgePreviousEnd = "rotate <0 0 -90> translate<",
    .wedgeClose = "0>}",
};

// The four wedge shapes, each the half of the unit cell (0, 0) .. (1, 1) with its right angle at
// the corner its name gives, declared once for every text of the include: one prism each is a
// single primitive, a third of the memory of a box-and-plane intersection in POV-Ray 3.7.
// A prism lies in the x-z plane; turned by -90 degrees about x, its points (u, v) lie at x = u,
// y = v, and its height becomes z from -.5 to .5.
inline constexpr std::string_view kTodaysWedgeShapes =
    "#ifndef (Kubify_NE) #declare Kubify_NE = prism { -.5, .5, 4, <1,0>, <1,1>, <0,1>, <1,0> "
    "rotate -90*x } #end\r\n"
    "#ifndef (Kubify_SE) #declare Kubify_SE = prism { -.5, .5, 4, <0,0>, <1,0>, <1,1>, <0,0> "
    "rotate -90*x } #end\r\n"
    "#ifndef (Kubify_NW) #declare Kubify_NW = prism { -.5, .5, 4, <1,1>, <0,1>, <0,0>, <1,1> "
    "rotate -90*x } #end\r\n"
    "#ifndef (Kubify_SW) #declare Kubify_SW = prism { -.5, .5, 4, <0,1>, <0,0>, <1,0>, <0,1> "
    "rotate -90*x } #end\r\n";

inline constexpr SceneSyntax kPovray3Syntax{
    // A scene may declare its own Texture1 before the include.
    .textureLine =
        "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
    .wedgeShapes = kTodaysWedgeShapes,
    .declarationOpen = " = union {",
    .loneDeclarationOpen = " = object {",
    .emptyDeclaration = " = intersection {\r\n    plane { x, -1 }\r\n    plane { -x, -1 }\r\n",
    // On the declared object, so that a scene's own texture on a copy of the object
    // (object { NAME texture { ... } }) covers it. A copy's texture is layered over it, though,
    // so a transparent one shows it through: a scene that declares Kubify_Untextured before the
    // include gets objects with no texture of their own, for copies that each bring theirs.
    .objectTexture = "#ifndef (Kubify_Untextured) texture { Texture1 } #end",
    .separator = ",",
    .translateClose = ",0>",
    .scalePattern = "& #.######, #.######, &",
    .boxOpen = "    box { <",
    .boxMiddle = ",-.5>,<",
    .boxClose = ",.5>}",
    // Each placed at the cell's lower left corner.
    .wedgeNextStart = "    object { Kubify_NE translate <",
    .wedgePreviousStart = "    object { Kubify_SE translate <",
    .wedgeNextEnd = "    object { Kubify_NW translate <",
    .wedgePreviousEnd = "    object { Kubify_SW translate <",
    .wedgeClose = ",0>}",
};

// "/M": today's text as a merge, which POV-Ray renders without the faces between the boxes, so
// that a transparent texture shows none inside; it costs render time, so it is only asked for.
inline constexpr SceneSyntax kMergeSyntax = [] {
  SceneSyntax syntax = kPovray3Syntax;
  syntax.declarationOpen = " = merge {";
  return syntax;
}();

}  // namespace kubify
