// The files of a conversion, on top of the system's file calls: the input image
// (system/input_file.h), the include file (system/include_file.h), the temporary files
// (system/temporary_files.h) and what their failures mean (system/file_errors.h).
//
// Files are opened by name as the program has always done it: the name is checked, then looked
// up in any case of its letters (FindByName). Every failure throws a FatalFailure with the failure
// kind that the system's error number maps to (KindForError) and a reason that names the file as
// found and gives the system's own words for the error; the run that owns the files gives the
// report.
#pragma once

#include "system/declared_names.h"
#include "system/file_errors.h"
#include "system/include_file.h"
#include "system/input_file.h"
#include "system/temporary_files.h"
