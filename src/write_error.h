#pragma once

#include <string_view>

#include "console.h"

namespace khayyam {

// Hands `text` to `write_output` whole, errno cleared first, so that a
// failure is told with its own reason and never an earlier one's.
bool write_flushed(output_writer write_output, std::string_view text);

// Tells with `write_errors` that the output could not be written, and why
// (errno), as "khayyam-pascal: write error: <reason>". Returns the exit
// status for it, 1.
int report_write_error(output_writer write_errors);

}  // namespace khayyam
