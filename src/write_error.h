#pragma once

#include "console.h"

namespace khayyam {

// Tells with `write_errors` that the output could not be written, and why
// (`reason`, an errno value), as "khayyam-pascal: write error: <reason>".
// Returns the exit status for it, 1.
int report_write_error(output_writer write_errors, int reason);

}  // namespace khayyam
