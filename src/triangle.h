#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace khayyam {

// Index 0 is a left margin that always holds 0, so a row of the triangle
// fits at indices 1 to 99 and the first 0 after it marks its end.
inline constexpr std::size_t row_buffer_size = 100;
inline constexpr std::size_t max_row_entries = row_buffer_size - 1;

using row_entry = std::int32_t;
using row_buffer = std::array<row_entry, row_buffer_size>;

// Computes the row after `from_row` into `to_row` (a different buffer) and
// returns `to_row`. Sums wrap modulo 2^32; index 0 of `to_row` is left as it is.
row_buffer& charger(const row_buffer& from_row, row_buffer& to_row);

}  // namespace khayyam
