#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "binomial_model.h"
#include "row_text.h"
#include "triangle.h"

namespace {

using khayyam::row_buffer;
using khayyam::row_entry;

// The independent formatter the tests compare against.
std::string reference_text(row_entry value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, static_cast<std::size_t>(result.ptr - digits));
}

std::string reference_line(const row_buffer& row)
{
    std::string line;
    for (std::size_t i = 1; i < row.size() && row[i] != 0; ++i) {
        line += reference_text(row[i]) + ' ';
    }
    return line + '\n';
}

std::string formatted(row_entry value)
{
    char text[16];
    const char* const end = khayyam::format_int32(value, text);
    return std::string(text, static_cast<std::size_t>(end - text));
}

std::string formatted_line(const row_buffer& row)
{
    khayyam::row_line line;
    line.fill('#');
    return std::string(khayyam::format_row_line(row, line));
}

// Values around every power of ten, at both ends of the range, and in between.
std::vector<row_entry> edge_values()
{
    std::vector<row_entry> values{0, 1, -1, std::numeric_limits<row_entry>::max(),
        std::numeric_limits<row_entry>::min(), std::numeric_limits<row_entry>::min() + 1,
        std::numeric_limits<row_entry>::max() - 1, 2000000000, -2000000000, 2147483600, -2147483600};
    for (std::int64_t power = 10; power <= 1000000000; power *= 10) {
        for (const std::int64_t near : {power - 1, power, power + 1, 2 * power, 9 * power / 10 * 10 + 9}) {
            if (near <= std::numeric_limits<row_entry>::max()) {
                values.push_back(static_cast<row_entry>(near));
                values.push_back(static_cast<row_entry>(-near));
            }
        }
    }
    return values;
}

TEST(FormatInt32, EveryLengthBothSignsAndTheExtremes)
{
    for (const row_entry value : edge_values()) {
        EXPECT_EQ(formatted(value), reference_text(value)) << "value " << value;
    }
}

TEST(FormatInt32, EachLengthFromOneToTenDigits)
{
    std::int64_t smallest = 1;
    for (std::size_t digits = 1; digits <= 10; ++digits, smallest *= 10) {
        const auto value = static_cast<row_entry>(std::min<std::int64_t>(smallest * 7 / 3 + 1, 2147483647));
        EXPECT_EQ(formatted(value).size(), digits) << value;
        EXPECT_EQ(formatted(-value).size(), digits + 1) << -value;
    }
}

TEST(FormatInt32, RandomValuesMatchTheReference)
{
    std::mt19937 generator(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same values on every run
    std::uniform_int_distribution<row_entry> any_value(
        std::numeric_limits<row_entry>::min(), std::numeric_limits<row_entry>::max());
    for (int i = 0; i < 200000; ++i) {
        const row_entry value = any_value(generator);
        ASSERT_EQ(formatted(value), reference_text(value)) << "value " << value;
    }
}

TEST(FormatRowLine, EveryEntryFollowedByASpaceThenALineFeed)
{
    row_buffer row{};
    row[1] = 1;
    row[2] = -22;
    row[3] = 333;
    EXPECT_EQ(formatted_line(row), "1 -22 333 \n");
}

TEST(FormatRowLine, EmptyRowIsALineFeed)
{
    EXPECT_EQ(formatted_line(row_buffer{}), "\n");
}

TEST(FormatRowLine, StopsAtTheFirstZero)
{
    row_buffer row{};
    row[1] = 5;
    row[2] = 6;
    row[4] = 8;  // after the end marker: never shown
    EXPECT_EQ(formatted_line(row), "5 6 \n");
}

TEST(FormatRowLine, IgnoresTheMargin)
{
    row_buffer row{};
    row[0] = 77;
    row[1] = 1;
    EXPECT_EQ(formatted_line(row), "1 \n");
}

// Whatever the margin holds, the longest row still fits its buffer.
TEST(FormatRowLine, IgnoresTheLongestMarginBeforeTheLongestRow)
{
    row_buffer row{};
    row.fill(std::numeric_limits<row_entry>::min());
    const std::string line = formatted_line(row);
    EXPECT_EQ(line.size(), khayyam::max_row_line_length);
    EXPECT_EQ(line, reference_line(row));
}

// Rows of every length, so that every place of the last entry in a group of
// entries formatted together is met. The entries after the ending 0 are
// not 0 (as in a row that has wrapped to 0), and must not be shown.
class FormatRowLineOfLength : public testing::TestWithParam<std::size_t> {};

TEST_P(FormatRowLineOfLength, MatchesTheReference)
{
    const std::size_t length = GetParam();
    const std::vector<row_entry> edges = edge_values();
    row_buffer row{};
    for (std::size_t i = 1; i < row.size(); ++i) {
        const row_entry edge = edges[(i * 7) % edges.size()];
        row[i] = i == length + 1 ? 0 : edge != 0 ? edge : static_cast<row_entry>(i);
    }
    const std::string line = formatted_line(row);
    EXPECT_EQ(line, reference_line(row));
    EXPECT_LE(line.size(), khayyam::max_row_line_length);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FormatRowLineOfLength, testing::Range<std::size_t>(0, 100));

TEST(FormatRowLine, LongestLineFitsItsBound)
{
    row_buffer row{};
    for (std::size_t i = 1; i < row.size(); ++i) {
        row[i] = std::numeric_limits<row_entry>::min();
    }
    const std::string line = formatted_line(row);
    EXPECT_EQ(line.size(), khayyam::max_row_line_length);
    EXPECT_EQ(line, reference_line(row));
}

TEST(FormatRowLine, RowsOfTheTriangleMatchTheReference)
{
    for (const std::uint64_t n : {1U, 2U, 5U, 34U, 35U, 36U, 98U, 99U, 100U, 105U, 1000U, 123457U, 2147483647U}) {
        const row_buffer row = binomial_model::row(n);
        EXPECT_EQ(formatted_line(row), reference_line(row)) << "row " << n;
    }
}

}  // namespace
