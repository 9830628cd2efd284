#include "row_text.h"

#include <array>
#include <cstring>

namespace khayyam {

namespace {

constexpr std::array<char, 200> make_digit_pairs()
{
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

constexpr std::array<char, 200> digit_pairs = make_digit_pairs();

int decimal_length(std::uint32_t value)
{
    int length = 1;
    for (std::uint32_t bound = 10; length < 10 && value >= bound; bound *= 10) {
        ++length;
    }
    return length;
}

char* format_uint32(std::uint32_t value, char* out)
{
    char* const end = out + decimal_length(value);
    char* cursor = end;
    while (value >= 100) {
        const std::uint32_t pair = value % 100;
        value /= 100;
        cursor -= 2;
        std::memcpy(cursor, &digit_pairs[2 * pair], 2);
    }
    if (value >= 10) {
        std::memcpy(cursor - 2, &digit_pairs[2 * value], 2);
    } else {
        cursor[-1] = static_cast<char>('0' + value);
    }
    return end;
}

}  // namespace

char* format_int32(std::int32_t value, char* out)
{
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0U - magnitude;
    }
    return format_uint32(magnitude, out);
}

char* format_row(const row_buffer& row, char* out)
{
    for (std::size_t i = 1; i < row_buffer_size && row[i] != 0; ++i) {
        out = format_int32(row[i], out);
        *out++ = ' ';
    }
    return out;
}

}  // namespace khayyam
