#pragma once

#include <cstdint>

#include "triangle.h"

// An independent model of the triangle for the tests: entries come from the
// product formula C(n, k) = prod (n - k + j) / j, reduced modulo 2^32, and
// never from sums of neighbours as the program forms them.
namespace binomial_model {

// The inverse of an odd number modulo 2^32, by Newton's iteration.
inline std::uint32_t odd_inverse(std::uint32_t odd)
{
    std::uint32_t inverse = odd;  // right to 3 bits
    for (int i = 0; i < 5; ++i) {
        inverse *= 2U - odd * inverse;
    }
    return inverse;
}

// C(n, k) modulo 2^32. Odd parts of the factors are invertible modulo 2^32;
// their powers of two are counted apart.
inline std::uint32_t binomial(std::uint64_t n, std::uint64_t k)
{
    std::uint32_t odd_part = 1;
    int twos = 0;
    for (std::uint64_t j = 1; j <= k; ++j) {
        std::uint64_t numerator = n - k + j;
        std::uint64_t denominator = j;
        for (; numerator % 2 == 0; numerator /= 2) {
            ++twos;
        }
        for (; denominator % 2 == 0; denominator /= 2) {
            --twos;
        }
        odd_part *= static_cast<std::uint32_t>(numerator);
        odd_part *= odd_inverse(static_cast<std::uint32_t>(denominator));
    }
    return twos >= 32 ? 0U : odd_part << twos;
}

// A row shows its first 99 entries at most: the model's own figure, not the
// program's buffer size.
inline constexpr std::uint64_t shown_entries = 99;

// How many entries row n shows.
inline std::uint64_t entries_of_row(std::uint64_t n)
{
    return n < shown_entries ? n : shown_entries;
}

// Row n of the triangle as a buffer holds it: C(n-1, k-1) at index k for
// k up to min(n, 99), read as signed 32-bit values; 0 everywhere else.
inline khayyam::row_buffer row(std::uint64_t n)
{
    khayyam::row_buffer buffer{};
    for (std::uint64_t k = 1; k <= entries_of_row(n); ++k) {
        buffer.at(k) = static_cast<khayyam::row_entry>(binomial(n - 1, k - 1));
    }
    return buffer;
}

}  // namespace binomial_model
