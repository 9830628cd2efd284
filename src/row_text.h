#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "triangle.h"

namespace khayyam {

// "-2147483648" and the space after it.
inline constexpr std::size_t max_entry_text_length = 12;
// A full row of 99 entries and its line feed.
inline constexpr std::size_t max_row_line_length = max_row_entries * max_entry_text_length + 1;

// Room for the longest row line, and for the few bytes before or after it
// that the formatting may scratch: digits are stored in fixed-width words.
using row_line = std::array<char, max_row_line_length + 16>;

// Writes `value` in decimal (a minus sign, no padding) at `out`; returns the
// end of what it wrote. Writes at most 11 characters.
char* format_int32(std::int32_t value, char* out);

// Writes the row held in `row` as a line of text, every entry from index 1
// up to the first 0, each followed by one space, then a line feed. The line
// stands somewhere in `line`; the result views it.
std::string_view format_row_line(const row_buffer& row, row_line& line);

}  // namespace khayyam
