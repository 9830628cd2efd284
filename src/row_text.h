#pragma once

#include <cstddef>
#include <cstdint>

#include "triangle.h"

namespace khayyam {

// "-2147483648" and the space after it.
inline constexpr std::size_t max_entry_text_length = 12;
// A full row of 99 entries and its line feed.
inline constexpr std::size_t max_row_line_length = max_row_entries * max_entry_text_length + 1;

// Writes `value` in decimal (a minus sign, no padding) at `out`; returns the
// end of what it wrote. Writes at most 11 characters.
char* format_int32(std::int32_t value, char* out);

// Writes the row held in `row` as it is printed: every entry from index 1 up
// to the first 0, each followed by one space. Returns the end of what it
// wrote, at most max_row_line_length - 1 characters.
char* format_row(const row_buffer& row, char* out);

}  // namespace khayyam
