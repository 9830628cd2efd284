// The row text in plain C++: any processor, either byte order, either
// signedness of char.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "row_text.h"

namespace khayyam {

namespace {

// "00" to "99" in text order, made by the compiler: two digits a look-up.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr std::array<std::uint32_t, 10> powers_of_ten{
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The number of decimal digits, without a branch: the bit width gives the
// logarithm to within one (1233 / 4096 is just above log10 2), and one
// comparison settles it. Setting the lowest bit changes no digit count and
// gives 0 its one digit.
std::uint32_t decimal_length(std::uint32_t value)
{
    value |= 1U;
    const auto estimate = static_cast<std::uint32_t>((std::bit_width(value) * 1233U) >> 12);
    return estimate + 1 - static_cast<std::uint32_t>(value < powers_of_ten[estimate]);
}

void put_pair(char* at, std::uint32_t below_hundred)
{
    std::memcpy(at, &digit_pairs[2 * std::size_t{below_hundred}], 2);
}

// Writes `value` and a space so that they end just before `end`; returns
// where the text starts. All ten digits are written, leading zeros too, and
// a minus sign before the digits whether or not there is one: no branch on
// the value. Up to 11 bytes before the text are scratch, which the entry
// written next covers.
char* put_entry_before(row_entry value, char* end)
{
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint32_t negative = bits >> 31;
    // Negated in unsigned arithmetic: -2^31 becomes 2^31.
    const std::uint32_t magnitude = (bits ^ (0U - negative)) + negative;
    // Ten digits at most, 2 + 4 + 4: the magnitude is at most 2^31.
    const std::uint32_t top = magnitude / 100000000;
    const std::uint32_t middle = magnitude / 10000 % 10000;
    const std::uint32_t bottom = magnitude % 10000;
    end[-1] = ' ';
    put_pair(end - 3, bottom % 100);
    put_pair(end - 5, bottom / 100);
    put_pair(end - 7, middle % 100);
    put_pair(end - 9, middle / 100);
    put_pair(end - 11, top);
    char* const text = end - 1 - decimal_length(magnitude);
    text[-1] = '-';
    return text - negative;
}

}  // namespace

std::string_view format_row_line_portable(const row_buffer& row, std::size_t entries, row_line& line)
{
    // From the end back, so that every entry's end is known before its
    // length: the only dependency from one entry to the next is where it ends.
    char* const end = line.data() + line.size();
    char* start = end - 1;
    *start = '\n';
    for (std::size_t i = entries; i > 0; --i) {
        start = put_entry_before(row[i], start);
    }
    return {start, static_cast<std::size_t>(end - start)};
}

}  // namespace khayyam
