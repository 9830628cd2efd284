#pragma once

#include "console.h"

namespace khayyam {

// The whole run: greeting, row count and its guard, header, rows, key wait.
// Returns the exit status: 0, or 1 after reporting with `write_errors` that
// the output could not be written.
int run_dialogue(input_reader read_input, output_writer write_output, output_writer write_errors, getch_function getch);

}  // namespace khayyam
