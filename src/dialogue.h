#pragma once

#include <iosfwd>
#include <string_view>

namespace khayyam {

// Writes text to the program's output at once; false when it could not, with
// errno telling why.
using output_writer = bool (*)(std::string_view text);
using key_wait = int (*)();

// The whole run: greeting, row count and its guard, header, rows, key wait.
// Returns the exit status: 0, or 1 after reporting on `errors` that the
// output could not be written.
int run_dialogue(std::istream& in, output_writer write_output, std::ostream& errors, key_wait wait_for_key);

}  // namespace khayyam
