/*
 * Fills both syntax tables by position, so the strings must follow the field order of SceneSyntax;
 * two swapped texts would still compile and only garble the scene.
 */
#include "geometry/scene.h"

namespace kubify {

const SceneSyntax kClassicSyntax = {
    "#declare Texture1 = texture { color red 1 }",
    " = composite {",
    "",
    "",
    true,
    "            box { <",
    "-.5><",
    ".5>}",
    "",
    WedgeTemplate,
    "rotate <0 0 90> translate<",
    "translate<",
    "rotate <0 0 180> translate<",
    "rotate <0 0 -90> translate<",
    "0>}",
    "0>",
    "& #.###### #.###### &",
};

// The non-empty lone group text makes GroupOpening hold back a group's first run. The longest
// wedge head takes 77 + 27 = 104 of its piece's 112 bytes, leaving 8 for the line end before Add
// aborts.
const SceneSyntax kPovray3Syntax = {
    // A scene may declare its own Texture1 before the include.
    "#ifndef (Texture1) #declare Texture1 = texture { pigment { color red 1 } } #end",
    " = union {",
    " = object {",
    "        object {",
    false,
    "            box { <",
    ",-.5>,<",
    ",.5>}",
    ",",
    "intersection{box{<-0,-0,-.5>,<1,1,.5>}plane{<0,1,0>,0 rotate<0,0,45>}        ",
    "rotate <0,0,90> translate<",
    "translate<",
    "rotate <0,0,180> translate<",
    "rotate <0,0,-90> translate<",
    ",0>}",
    ",0>",
    "& #.######, #.######, &",
};

}  // namespace kubify
