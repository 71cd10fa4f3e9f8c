// The output forms: what a run writes, one row of kOutputForms each. The command line chooses one
// row (Options::form), and everything that differs between the forms is read from that row: its
// option letter, the first line of its text, the first lines of earlier text it will not be
// appended to, and its converter.
//
// A new form is one writer and one row:
//   1. its converter, declared with the others below (`Converter ConvertSomething;`) and defined
//      in the writer's own file, which CMakeLists.txt adds to the writer library;
//   2. its row in kOutputForms. When several form letters are given, the row furthest down wins,
//      so a row goes below the forms it implies (as "/L" implies "/3");
//   3. its lines in the usage text (ShowUsage in cmdline/options.cpp), which are prose.
// The parser, the option-word rule, the unknown-option reason and the driver take the letter
// from the row (tests/output_forms_test.cpp adds a row in a scratch copy and nothing else).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "cmdline/options.h"
#include "writer/conversion.h"
#include "writer/scene_syntax.h"

namespace kubify {

struct OutputForm {
  char letter = '\0';     // of its option, in capitals; '\0' for the default form
  std::string_view name;  // in reasons: "the light form"
  std::string_view firstLine;
  // An include whose earlier text begins with one of these lines takes no text of this form:
  // POV-Ray could read neither text of the mixed file.
  std::span<const std::string_view> refusedFirstLines;
  bool wedges = true;  // whether "/S" can smooth it
  // Whether it writes a mask picture beside the include (MaskPath, writer/light_writer.h), into
  // ConversionSettings::mask.
  bool mask = false;
  // Whether it writes one object per colour, the pixels' colours deciding (the solid rule's
  // options then do nothing): ConversionSettings::layers and openLayer.
  bool layers = false;
  Converter* convert = nullptr;
};

// The converters, one per writer (conversion.cpp).
Converter ConvertRowGroups;  // the classic text: RowGroupWriter
Converter ConvertStacks;     // "/3": StackWriter
Converter ConvertMerge;      // "/M": StackWriter, writing a merge
Converter ConvertLight;      // "/L": light_writer.cpp
Converter ConvertLayers;     // "/C": StackWriter, once per colour

inline constexpr std::string_view kNotAfterToday[] = {kPovray3Syntax.textureLine};
inline constexpr std::string_view kNotAfterClassic[] = {kClassicSyntax.textureLine};

inline constexpr OutputForm kOutputForms[] = {
    {.letter = '\0',
     .name = "the classic form",
     .firstLine = kClassicSyntax.textureLine,
     .refusedFirstLines = kNotAfterToday,
     .convert = ConvertRowGroups},
    {.letter = '3',
     .name = "the boxes form",
     .firstLine = kPovray3Syntax.textureLine,
     .refusedFirstLines = kNotAfterClassic,
     .convert = ConvertStacks},
    // One object per colour, in today's text: "/C" implies "/3".
    {.letter = 'C',
     .name = "the colours form",
     .firstLine = kPovray3Syntax.textureLine,
     .refusedFirstLines = kNotAfterClassic,
     .layers = true,
     .convert = ConvertLayers},
    // Today's text as a merge: "/M" implies "/3", and mixes with it in one include.
    {.letter = 'M',
     .name = "the merge form",
     .firstLine = kPovray3Syntax.textureLine,
     .refusedFirstLines = kNotAfterClassic,
     .convert = ConvertMerge},
    {.letter = 'L',
     .name = "the light form",
     .firstLine = kPovray3Syntax.textureLine,
     .refusedFirstLines = kNotAfterClassic,
     .wedges = false,
     .mask = true,
     .convert = ConvertLight},
};
inline constexpr const OutputForm& kClassicForm = kOutputForms[0];
inline constexpr const OutputForm& kBoxesForm = kOutputForms[1];
inline constexpr const OutputForm& kColoursForm = kOutputForms[2];
inline constexpr const OutputForm& kMergeForm = kOutputForms[3];
inline constexpr const OutputForm& kLightForm = kOutputForms[4];
static_assert(kMergeForm.letter == 'M' && kLightForm.letter == 'L' && kColoursForm.letter == 'C');

// The forms as the command line sees them, row for row.
inline constexpr std::array<FormOption, std::size(kOutputForms)> kFormOptions = [] {
  std::array<FormOption, std::size(kOutputForms)> options;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OutputForm& form = kOutputForms[i];
    options[i] = FormOption{form.letter, form.name, form.wedges, form.mask, &form, form.layers};
  }
  return options;
}();

inline ConversionResult Convert(const OutputForm& form, RowSource& rows, ByteStore& out,
                                const ConversionSettings& settings,
                                const std::function<void()>& progress = {}) {
  return form.convert(rows, out, settings, progress);
}

}  // namespace kubify
