#pragma once

#include <optional>
#include <span>

#include "console.h"

namespace khayyam {

// Answers the command line (`arguments`, the program's name left out) as GNU
// tools do: options come before operands wherever they stand, up to a "--",
// and the first option decides. "--help" and "--version" write their text
// with `write_output` and return 0 (1 after reporting a failed write); a
// wrong option, or else the first operand, is told with `write_errors` in
// GNU's two lines (what is wrong, then where to read more) and returns 2.
// With no arguments, or only "--", there is nothing to answer: returns
// nothing, and the dialogue runs.
std::optional<int> answer_command_line(
    std::span<const char* const> arguments, output_writer write_output, output_writer write_errors);

}  // namespace khayyam
