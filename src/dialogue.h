#pragma once

#include <iosfwd>

namespace khayyam {

using key_wait = int (*)();

// The whole run: greeting, row count and its guard, header, rows, key wait.
// Returns the exit status: 0, or 1 after reporting on `errors` that `out`
// could not be written.
int run_dialogue(std::istream& in, std::ostream& out, std::ostream& errors, key_wait wait_for_key);

}  // namespace khayyam
