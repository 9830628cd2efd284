#include "formatted_input.h"

#include <cstdint>

namespace khayyam {

namespace {

int peek(formatted_input& input)
{
    if (input.ahead == nothing_ahead) {
        const int byte = input.read_input();
        input.ahead = byte < 0 ? input_ended : byte;
    }
    return input.ahead;
}

// Takes the byte that peek gave, never the end: every read stops there.
void take(formatted_input& input)
{
    input.ahead = nothing_ahead;
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

int skip_blanks(formatted_input& input)
{
    int c = peek(input);
    while (is_blank(c)) {
        take(input);
        c = peek(input);
    }
    return c;
}

}  // namespace

// Digits are taken one at a time, so an endless number costs no memory.
bool read_count(formatted_input& input, std::int32_t& value)
{
    int c = skip_blanks(input);
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        take(input);
        c = peek(input);
    }
    bool read_digits = false;
    bool out_of_range = false;
    // The magnitude of INT_MIN is one more than that of INT_MAX.
    const std::uint32_t limit = negative ? 2147483648U : 2147483647U;
    std::uint32_t magnitude = 0;
    while (is_digit(c)) {
        read_digits = true;
        const auto digit = static_cast<std::uint32_t>(c - '0');
        if (magnitude > (limit - digit) / 10) {
            out_of_range = true;
        } else if (!out_of_range) {
            magnitude = magnitude * 10 + digit;
        }
        take(input);
        c = peek(input);
    }
    if (!read_digits || out_of_range) {
        input.ahead = input_ended;
        return false;
    }
    value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
    return true;
}

bool read_letter(formatted_input& input, char& letter)
{
    const int c = skip_blanks(input);
    if (c == input_ended) {
        return false;
    }
    letter = static_cast<char>(c);
    take(input);
    return true;
}

}  // namespace khayyam
