#pragma once

#include <cstdint>

#include "console.h"

namespace khayyam {

// The input as a text stream in the classic locale reads it (`std::cin >>`):
// one byte looked at before it is taken, and once a read has met the end of
// the input or failed, every later read fails at once and changes nothing.
inline constexpr int nothing_ahead = -2;
inline constexpr int input_ended = -1;  // ended or failed, for good
struct formatted_input {
    input_reader read_input;
    // The byte looked at (0 to 255), nothing_ahead or input_ended.
    int ahead = nothing_ahead;
};

// Reads a decimal integer as `std::cin >> value` does: blanks first, then an
// optional sign and digits, up to the first byte that is not a digit, which
// stays unread. Fails, leaving `value` as it was, when there are no digits
// or the number is outside the signed 32-bit range.
bool read_count(formatted_input& input, std::int32_t& value);

// Reads one character as `std::cin >> letter` does: blanks first are
// skipped, the rest of the line stays unread.
bool read_letter(formatted_input& input, char& letter);

}  // namespace khayyam
