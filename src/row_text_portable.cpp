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

// Kendall Willets' digit count, from Daniel Lemire's "Computing the number of digits of an integer even faster" (2021).
// The number of decimal digits, without a branch: (value + step) / 2^32,
// with a step for each bit width (from the count of leading zero bits):
// the fewest digits of that width times 2^32, and if a power of ten lies
// within the width, 2^32 less that power more, so that reaching it carries
// into one digit more. Setting the lowest bit changes no digit count and
// gives 0 its one digit.
constexpr std::size_t bit_widths = 32;
constexpr std::array<std::uint64_t, bit_widths> digit_count_steps = [] {
    constexpr std::uint64_t one_digit = std::uint64_t{1} << 32;
    std::array<std::uint64_t, bit_widths> steps{};
    for (std::size_t zeros = 0; zeros < bit_widths; ++zeros) {
        const std::uint64_t smallest = std::uint64_t{1} << (31 - zeros);
        std::uint64_t digits = 1;
        std::uint64_t power = 10;
        for (; power <= smallest; power *= 10) {
            ++digits;
        }
        const bool power_within = power < 2 * smallest;
        steps[zeros] = digits * one_digit + (power_within ? one_digit - power : 0);
    }
    return steps;
}();

std::uint32_t decimal_length(std::uint32_t value)
{
    value |= 1U;
    return static_cast<std::uint32_t>((value + digit_count_steps[std::countl_zero(value)]) >> 32);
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
    const std::uint32_t magnitude = value < 0 ? 0U - bits : bits;
    // Ten digits at most, 2 + 4 + 4: the magnitude is at most 2^31.
    const std::uint32_t above_bottom = magnitude / 10000;
    const std::uint32_t top = above_bottom / 10000;
    const std::uint32_t middle = above_bottom - 10000 * top;
    const std::uint32_t bottom = magnitude - 10000 * above_bottom;
    end[-1] = ' ';
    // The eight low digits gathered, then stored at once.
    std::array<char, 8> low_digits{};
    std::memcpy(low_digits.data(), &four_digit_texts[4 * std::size_t{middle}], 4);
    std::memcpy(low_digits.data() + 4, &four_digit_texts[4 * std::size_t{bottom}], 4);
    std::memcpy(end - 9, low_digits.data(), low_digits.size());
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
