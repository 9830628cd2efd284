#pragma once

#include "write_error.h"

namespace khayyam {

using key_wait = int (*)();
// Reads the program's input a byte at a time: the next byte (0 to 255), or
// -1 at its end or when it cannot be read.
using input_reader = int (*)();

// The whole run: greeting, row count and its guard, header, rows, key wait.
// Returns the exit status: 0, or 1 after reporting with `write_errors` that
// the output could not be written.
int run_dialogue(
    input_reader read_input, output_writer write_output, output_writer write_errors, key_wait wait_for_key);

}  // namespace khayyam
