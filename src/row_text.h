#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "triangle.h"

namespace khayyam {

// "-2147483648" and the space after it.
inline constexpr std::size_t max_entry_text_length = 12;
// A full row of 99 entries and its line feed.
inline constexpr std::size_t max_row_line_length = max_row_entries * max_entry_text_length + 1;

// Room for the longest row line, and for the bytes around it that the
// formatting may scratch: entries are stored in fixed-width pieces.
using row_line = std::array<char, max_row_line_length + 16>;

// Writes entries 1 to `entries` (at most 99) of `row` as a line of text,
// each in decimal followed by one space, then a line feed. The line stands
// somewhere in `line`; the result views it. Of the entries shown, none is 0
// in any row the program prints, so the line holds every entry up to the
// first 0, as it must; the caller knows how many, from the row's number.
std::string_view format_row_line(const row_buffer& row, std::size_t entries, row_line& line);

// The paths behind format_row_line, which picks one when the program starts.
using row_text_path = std::string_view (*)(const row_buffer& row, std::size_t entries, row_line& line);

// The path format_row_line takes on this processor.
row_text_path chosen_row_text_path();

// Plain C++: any processor, any compiler.
std::string_view format_row_line_portable(const row_buffer& row, std::size_t entries, row_line& line);

// x86-64 with GCC or Clang only (where KHAYYAM_ROW_TEXT_AVX2 is defined);
// the AVX2 path may run only where processor_has_avx2().
std::string_view format_row_line_avx2(const row_buffer& row, std::size_t entries, row_line& line);
bool processor_has_avx2();

}  // namespace khayyam
