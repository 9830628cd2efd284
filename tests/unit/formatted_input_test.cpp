// Reading the count and the answer as `std::cin >>` reads them: each case a
// sequence of reads on one input, what each gives, and what is left unread.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "formatted_input.h"

namespace {

std::string_view input_bytes;
std::size_t input_position = 0;
int reads_after_end = 0;

int read_test_input()
{
    if (input_position == input_bytes.size()) {
        ++reads_after_end;
        return -1;
    }
    return static_cast<unsigned char>(input_bytes[input_position++]);
}

// One read: of a count ('c') or of a letter ('l'), and what it gives;
// nothing when it fails.
struct read_step {
    char kind;
    std::optional<std::int32_t> result;
};

read_step count(std::int32_t value)
{
    return {'c', value};
}

read_step letter(char value)
{
    return {'l', static_cast<unsigned char>(value)};
}

constexpr read_step count_fails{'c', std::nullopt};
constexpr read_step letter_fails{'l', std::nullopt};

struct reading_case {
    const char* name;
    std::string_view input;
    std::vector<read_step> reads;
    // Left unread: all the reader is not asked for, and the byte looked at
    // and not taken. A read that fails has taken the byte it looked at last,
    // and nothing is read after it or after the end.
    std::string_view unread;
};

void PrintTo(const reading_case& c, std::ostream* out)
{
    *out << c.name;
}

using namespace std::string_view_literals;

// The value a failed read of a count must leave as it was.
constexpr std::int32_t before = 77;

std::vector<reading_case> reading_cases()
{
    return {
        {"digits_then_line_end", "5\n", {count(5)}, "\n"},
        {"every_blank_is_skipped", " \t\n\v\f\r7\n", {count(7)}, "\n"},
        {"blanks_before_the_letter", " \t\n\v\f\ry\n", {letter('y')}, "\n"},
        {"nul_is_no_blank", "\0005"sv, {count_fails}, "5"},
        {"plus_sign", "+5 ", {count(5)}, " "},
        {"minus_sign", "-5 ", {count(-5)}, " "},
        {"minus_zero", "-0 ", {count(0)}, " "},
        {"leading_zeros", "0005 ", {count(5)}, " "},
        {"count_ends_at_a_letter", "12abc", {count(12)}, "abc"},
        {"count_ends_at_a_point", "5.9", {count(5)}, ".9"},
        {"hexadecimal_prefix_reads_0", "0x10", {count(0)}, "x10"},
        {"no_digit_grouping", "1,000", {count(1)}, ",000"},
        {"count_at_the_end_of_the_input", "5", {count(5)}, ""},
        {"letter_then_a_count_on_its_line", "y 20\n", {letter('y'), count(20)}, "\n"},
        {"letter_is_one_byte", "yes", {letter('y'), count_fails}, "s"},
        {"letter_after_a_count", "35x", {count(35), letter('x')}, ""},
        {"letter_may_be_a_digit", "7", {letter('7')}, ""},
        {"letter_may_be_nul", "\0"sv, {letter('\0')}, ""},
        {"letter_may_be_a_high_byte", "\xe9", {letter('\xe9')}, ""},
        // The ends of the signed 32-bit range, on both sides.
        {"largest", "2147483647 ", {count(2147483647)}, " "},
        {"largest_after_leading_zeros", "00002147483647 ", {count(2147483647)}, " "},
        {"just_above_the_largest", "2147483648 ", {count_fails}, ""},
        {"just_above_the_largest_after_zeros", "0002147483648 ", {count_fails}, ""},
        {"smallest", "-2147483648 ", {count(-2147483647 - 1)}, " "},
        {"smallest_after_leading_zeros", "-0002147483648 ", {count(-2147483647 - 1)}, " "},
        {"just_below_the_smallest", "-2147483649 ", {count_fails}, ""},
        {"two_to_the_32_plus_5", "4294967301 ", {count_fails}, ""},
        {"eleven_digits", "99999999999 ", {count_fails}, ""},
        // Junk: no digits.
        {"not_a_number", "abc", {count_fails}, "bc"},
        {"sign_alone", "-\n5", {count_fails}, "5"},
        {"sign_then_blank", "- 5", {count_fails}, "5"},
        {"two_signs", "--5", {count_fails}, "5"},
        {"non_ascii_digit", "\xd9\xa5", {count_fails}, "\xa5"},
        {"empty_input", "", {count_fails}, ""},
        {"only_blanks", " \n\t", {count_fails}, ""},
        {"letter_at_the_end", " \n", {letter_fails}, ""},
        // Failure is for good: every later read fails at once and reads
        // nothing, whatever follows.
        {"after_junk_every_read_fails", "x 5 y", {count_fails, count_fails, letter_fails}, " 5 y"},
        {"after_out_of_range_every_read_fails", "99999999999 5 y", {count_fails, letter_fails, count_fails}, "5 y"},
        {"after_the_end_every_read_fails", "", {letter_fails, count_fails, letter_fails}, ""},
        {"reads_go_on_while_they_succeed", "3 y -4 n", {count(3), letter('y'), count(-4), letter('n')}, ""},
    };
}

class FormattedInput : public testing::TestWithParam<reading_case> {};

TEST_P(FormattedInput, GivesEachReadAndLeavesTheRestUnread)
{
    const reading_case& c = GetParam();
    input_bytes = c.input;
    input_position = 0;
    reads_after_end = 0;
    khayyam::formatted_input input{read_test_input};
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        const read_step& step = c.reads[i];
        std::int32_t value = before;
        char character = 'u';
        const bool read = step.kind == 'c' ? khayyam::read_count(input, value) : khayyam::read_letter(input, character);
        ASSERT_EQ(read, step.result.has_value()) << "read " << i + 1;
        if (step.kind == 'c') {
            EXPECT_EQ(value, step.result.value_or(before)) << "read " << i + 1;
        } else {
            EXPECT_EQ(character, step.result ? static_cast<char>(*step.result) : 'u') << "read " << i + 1;
        }
    }
    // What was looked at but not taken is still the input's.
    const std::size_t looked_at = input.ahead >= 0 ? 1 : 0;
    EXPECT_EQ(input_bytes.substr(input_position - looked_at), c.unread);
    EXPECT_LE(reads_after_end, 1) << "the input was read again after its end";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FormattedInput, testing::ValuesIn(reading_cases()), [](const testing::TestParamInfo<reading_case>& info) {
        return std::string(info.param.name);
    });

}  // namespace
