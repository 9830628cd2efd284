#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "binomial_model.h"
#include "guarded_page.h"
#include "triangle.h"

namespace {

using khayyam::charger;
using khayyam::row_buffer;

row_buffer row_from(const std::vector<khayyam::row_entry>& entries)
{
    row_buffer buffer{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        buffer[i + 1] = entries[i];
    }
    return buffer;
}

TEST(BinomialModel, AgreesWithKnownCoefficients)
{
    EXPECT_EQ(binomial_model::binomial(4, 2), 6U);
    EXPECT_EQ(binomial_model::binomial(33, 16), 1166803110U);
    EXPECT_EQ(binomial_model::binomial(34, 17), 2333606220U);
    EXPECT_EQ(binomial_model::binomial(64, 32), static_cast<std::uint32_t>(1832624140942590534ULL));
}

// One step from a short row, into a buffer that holds a stale value
// everywhere, its margin included: the step writes every index from 1 to 99
// and leaves index 0 as it was. (A margin of 0 would hide a step that writes
// 0 there.)
struct step_case {
    const char* name;
    std::vector<khayyam::row_entry> from;
    std::vector<khayyam::row_entry> to;
};

void PrintTo(const step_case& c, std::ostream* out)
{
    *out << c.name;
}

class ChargerStep : public testing::TestWithParam<step_case> {};

TEST_P(ChargerStep, GivesTheNextRowAndKeepsTheMargin)
{
    constexpr khayyam::row_entry stale = 0x5a5a5a5a;
    const step_case& c = GetParam();
    row_buffer to{};
    to.fill(stale);
    charger(row_from(c.from), to);
    row_buffer expected = row_from(c.to);
    expected[0] = stale;
    EXPECT_EQ(to, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChargerStep,
    testing::Values(step_case{"row_one_gives_one_one", {1}, {1, 1}},
        step_case{"row_three_gives_row_four", {1, 2, 1}, {1, 3, 3, 1}},
        step_case{"row_four_gives_row_five", {1, 3, 3, 1}, {1, 4, 6, 4, 1}},
        step_case{"sums_wrap_modulo_two_to_the_32", {2147483647, 1, -2147483647 - 1, -1},
            {2147483647, -2147483647 - 1, -2147483647, 2147483647, -1}}),
    [](const testing::TestParamInfo<step_case>& info) {
        return std::string(info.param.name);
    });

TEST(Charger, ReturnsTheDestinationAndLeavesTheSourceAlone)
{
    const row_buffer from = binomial_model::row(20);
    const row_buffer untouched = from;
    row_buffer to{};
    row_buffer& result = charger(from, to);
    EXPECT_EQ(&result, &to);
    EXPECT_EQ(from, untouched);
}

TEST(Charger, RowThirtyFiveWrapsItsMiddleEntriesNegative)
{
    row_buffer to{};
    charger(binomial_model::row(34), to);
    constexpr std::int64_t two_to_32 = std::int64_t{1} << 32;
    EXPECT_EQ(to[17], 2203961430 - two_to_32);  // C(34, 16)
    EXPECT_EQ(to[18], 2333606220 - two_to_32);  // C(34, 17)
    EXPECT_EQ(to[19], 2203961430 - two_to_32);  // C(34, 18)
    EXPECT_GT(to[16], 0);
    EXPECT_GT(to[20], 0);
}

// A row of 99 entries, of any values: every entry of the next is the sum
// of two, wrapped (formed here in 64 bits and reduced modulo 2^32), and it
// has 99 entries again, the 99th the sum of the 99th and the 98th.
TEST(Charger, FullRowStaysAtNinetyNineEntries)
{
    constexpr khayyam::row_entry stale = 0x5a5a5a5a;
    row_buffer from{};
    for (std::size_t i = 1; i <= binomial_model::shown_entries; ++i) {
        // Values over the whole 32-bit range, so that some sums wrap.
        from[i] = static_cast<khayyam::row_entry>(static_cast<std::uint32_t>(i * 2654435761U));
    }
    row_buffer to{};
    to.fill(stale);
    charger(from, to);
    constexpr std::int64_t two_to_32 = std::int64_t{1} << 32;
    for (std::size_t i = 1; i <= binomial_model::shown_entries; ++i) {
        std::int64_t sum = (std::int64_t{from[i]} + std::int64_t{from[i - 1]}) % two_to_32;
        sum = sum >= two_to_32 / 2 ? sum - two_to_32 : (sum < -two_to_32 / 2 ? sum + two_to_32 : sum);
        ASSERT_NE(sum, 0) << "index " << i << ": the row would end there";
        EXPECT_EQ(to[i], sum) << "index " << i;
    }
    for (std::size_t i = binomial_model::shown_entries + 1; i < to.size(); ++i) {
        EXPECT_EQ(to[i], 0) << "index " << i << ": an entry past the 99th";
    }
}

// Buffers at the start and at the end of a page between inaccessible ones,
// each way round: a read or a write one entry beyond either end faults.
TEST(Charger, TouchesNothingOutsideItsTwoBuffers)
{
    static const std::span<char> page = guarded_page();
    ASSERT_FALSE(page.empty()) << "no inaccessible page could be set up";
    auto* const at_start = new (page.data()) row_buffer(binomial_model::row(150));
    auto* const at_end = new (page.data() + page.size() - sizeof(row_buffer)) row_buffer{};
    charger(*at_start, *at_end);
    EXPECT_EQ(*at_end, binomial_model::row(151));
    charger(*at_end, *at_start);
    EXPECT_EQ(*at_start, binomial_model::row(152));
}

TEST(Charger, RepeatedStepsFollowTheBinomialCoefficients)
{
    row_buffer first = binomial_model::row(1);
    row_buffer second{};
    row_buffer* current = &first;
    row_buffer* next = &second;
    for (std::uint64_t n = 1; n < 300; ++n) {
        next = &charger(*current, *next);
        std::swap(current, next);
        ASSERT_EQ(*current, binomial_model::row(n + 1)) << "row " << n + 1;
    }
}

// One step from row n, for rows far beyond what the repeated test reaches.
class ChargerFromRow : public testing::TestWithParam<std::uint64_t> {};

TEST_P(ChargerFromRow, GivesTheNextRowWithNoEntryWrappedToZero)
{
    const std::uint64_t n = GetParam();
    row_buffer to{};
    charger(binomial_model::row(n), to);
    EXPECT_EQ(to, binomial_model::row(n + 1));
    for (std::uint64_t k = 1; k <= binomial_model::entries_of_row(n + 1); ++k) {
        EXPECT_NE(to[k], 0) << "entry " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ChargerFromRow,
    testing::Values(1U, 2U, 33U, 34U, 35U, 36U, 97U, 98U, 99U, 100U, 104U, 1000U, 65535U, 65536U, 1U << 20,
        (1ULL << 31) - 2, (1ULL << 31) - 1),
    [](const testing::TestParamInfo<std::uint64_t>& row) {
        return "row_" + std::to_string(row.param);
    });

}  // namespace
