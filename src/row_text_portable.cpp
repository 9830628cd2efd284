// The row text in plain C++: any processor, either byte order, either
// signedness of char.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "row_text.h"

namespace khayyam {

namespace {

// "0000" to "9999" in text order, made by the compiler: four digits a
// look-up. 40,000 bytes of the program file, read from memory only where
// this path runs.
constexpr std::size_t four_digit_values = 10000;
constexpr std::array<char, 4 * four_digit_values> four_digit_texts = [] {
    std::array<char, 4 * four_digit_values> texts{};
    for (std::size_t value = 0; value < four_digit_values; ++value) {
        for (std::size_t place = 0, rest = value; place < 4; ++place, rest /= 10) {
            texts[4 * value + 3 - place] = static_cast<char>('0' + rest % 10);
        }
    }
    return texts;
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

// The last `count` digits of a number below 10^4, at `at`.
void put_digits(char* at, std::uint32_t below_ten_thousand, std::size_t count)
{
    std::memcpy(at, &four_digit_texts[4 * std::size_t{below_ten_thousand} + 4 - count], count);
}

// Writes `value` and a space so that they end just before `end`; returns
// where the text starts. All ten digits are written, leading zeros too, and
// a minus sign before the digits whether or not there is one: no branch on
// the value. The 12 bytes before `end` are written; those before the text
// are scratch, which the entry written next covers.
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
    put_digits(end - 5, bottom, 4);
    put_digits(end - 9, middle, 4);
    put_digits(end - 11, top, 2);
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
