#include "triangle.h"

namespace khayyam {

row_buffer& charger(const row_buffer& from_row, row_buffer& to_row)
{
    // Unsigned addition wraps by definition; the conversion back to a signed
    // value is modular since C++20. One pass with no dependency between
    // iterations, so the compiler vectorises it.
    for (std::size_t i = 1; i < row_buffer_size; ++i) {
        const auto sum = static_cast<std::uint32_t>(from_row[i]) + static_cast<std::uint32_t>(from_row[i - 1]);
        to_row[i] = static_cast<row_entry>(sum);
    }
    return to_row;
}

}  // namespace khayyam
