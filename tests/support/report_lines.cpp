/*
 * Finds the line by a linear search, the first match winning.
 */
#include "support/report_lines.h"

#include <gtest/gtest.h>

namespace kubify::test {

std::string ReportLine(FailureKind kind, Site site) {
  for (const ReportEntry& entry : kReportLines) {
    if (entry.kind == kind && entry.site == site) return std::string(entry.line);
  }
  // Non-fatal, so the caller goes on and gets the placeholder returned below.
  ADD_FAILURE() << "no report line for kind " << static_cast<int>(kind) << " at site "
                << static_cast<int>(site);
  return "(no such report)";
}

}  // namespace kubify::test
