#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <new>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include "binomial_model.h"
#include "guarded_page.h"
#include "row_text.h"
#include "triangle.h"

namespace {

using khayyam::row_buffer;
using khayyam::row_entry;

// The independent formatter the paths are compared with.
std::string reference_line(const row_buffer& row, std::size_t entries)
{
    std::string line;
    for (std::size_t i = 1; i <= entries; ++i) {
        std::array<char, 16> digits{};
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), row[i]);
        line.append(digits.data(), result.ptr);
        line += ' ';
    }
    return line + '\n';
}

// Every test runs for each path the build has.
struct named_path {
    const char* name;
    khayyam::row_text_path format;
};

// GoogleTest shows the path by its name, not as two addresses.
void PrintTo(const named_path& path, std::ostream* out)
{
    *out << path.name;
}

std::vector<named_path> built_paths()
{
    std::vector<named_path> paths{{"portable", khayyam::format_row_line_portable}};
#if defined(KHAYYAM_ROW_TEXT_AVX2)
    paths.push_back({"avx2", khayyam::format_row_line_avx2});
#endif
    return paths;
}

class RowText : public testing::TestWithParam<named_path> {
  protected:
    void SetUp() override
    {
#if defined(KHAYYAM_ROW_TEXT_AVX2)
        if (GetParam().format == khayyam::format_row_line_avx2 && !khayyam::processor_has_avx2()) {
            GTEST_SKIP() << "this processor has no AVX2: the program takes the portable path here";
        }
#endif
    }

    static std::string formatted(const row_buffer& row, std::size_t entries, khayyam::row_line& line)
    {
        line.fill('#');
        return std::string(GetParam().format(row, entries, line));
    }

    static std::string formatted(const row_buffer& row, std::size_t entries)
    {
        khayyam::row_line line;
        return formatted(row, entries, line);
    }
};

// A random entry: first its number of digits, then its sign, so that every
// length is met as often as any other; now and then the extremes and the
// values next to powers of ten.
row_entry random_entry(std::mt19937& generator)
{
    constexpr std::array<std::int64_t, 11> powers_of_ten{
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};
    const std::size_t digits = std::uniform_int_distribution<std::size_t>(1, 10)(generator);
    const std::int64_t low = digits == 1 ? 0 : powers_of_ten[digits - 1];
    // Ten digits reach 2^31 at most: -2^31, or 2^31 - 1 once clamped.
    const std::int64_t high = std::min(powers_of_ten[digits] - 1, std::int64_t{1} << 31);
    std::int64_t magnitude = std::uniform_int_distribution<std::int64_t>(low, high)(generator);
    switch (std::uniform_int_distribution<int>(0, 7)(generator)) {
    case 0:
        magnitude = low;
        break;
    case 1:
        magnitude = high;
        break;
    default:
        break;
    }
    const bool negative = std::uniform_int_distribution<int>(0, 1)(generator) == 1;
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<row_entry>(
        std::clamp<std::int64_t>(value, std::numeric_limits<row_entry>::min(), std::numeric_limits<row_entry>::max()));
}

TEST_P(RowText, AgreesWithToCharsOnRandomRows)
{
    std::mt19937 generator(20261223);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same rows on every run
    for (int n = 0; n < 20000; ++n) {
        const std::size_t entries = std::uniform_int_distribution<std::size_t>(0, khayyam::max_row_entries)(generator);
        // The margin and the entries after the row hold values too: none may show.
        row_buffer row{};
        for (row_entry& entry : row) {
            entry = random_entry(generator);
        }
        ASSERT_EQ(formatted(row, entries), reference_line(row, entries)) << "random row " << n;
    }
}

TEST_P(RowText, AgreesWithToCharsOnTheTrianglesRows)
{
    constexpr std::uint64_t last_row = (std::uint64_t{1} << 31) - 1;  // the largest row count
    const std::array<std::uint64_t, 16> row_numbers{
        1, 2, 3, 34, 35, 36, 97, 98, 99, 100, 101, 105, 1000, last_row - 2, last_row - 1, last_row};
    for (const std::uint64_t n : row_numbers) {
        const row_buffer row = binomial_model::row(n);
        const std::size_t entries = std::min<std::size_t>(n, khayyam::max_row_entries);
        EXPECT_EQ(formatted(row, entries), reference_line(row, entries)) << "row " << n;
    }
}

// The digit count at both sides of every power of ten (10^k - 1 and 10^k)
// and of two (2^k - 1 and 2^k, where the portable path changes its step),
// each value positive and negative, in every lane of a group of eight.
TEST_P(RowText, AgreesWithToCharsAtBothSidesOfEveryPowerOfTenAndOfTwo)
{
    std::vector<std::int64_t> magnitudes;
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        magnitudes.insert(magnitudes.end(), {power - 1, power});
    }
    for (int bits = 0; bits <= 31; ++bits) {
        magnitudes.insert(magnitudes.end(), {(std::int64_t{1} << bits) - 1, std::int64_t{1} << bits});
    }
    std::vector<row_entry> values;
    for (const std::int64_t magnitude : magnitudes) {
        // 2^31 itself only as -2^31.
        if (magnitude < std::int64_t{1} << 31) {
            values.push_back(static_cast<row_entry>(magnitude));
        }
        values.push_back(static_cast<row_entry>(-magnitude));
    }
    for (std::size_t lane = 0; lane < 8; ++lane) {
        for (std::size_t first = 0; first < values.size(); first += khayyam::max_row_entries - lane) {
            row_buffer row{};
            std::size_t entries = lane;
            for (std::size_t i = first; i < values.size() && entries < khayyam::max_row_entries; ++i) {
                row[++entries] = values[i];
            }
            ASSERT_EQ(formatted(row, entries), reference_line(row, entries))
                << "from value " << first << ", lane " << lane;
        }
    }
}

// Rows whose buffer ends where readable memory does, of every length whose
// last entries are read near the buffer's end, with the longest texts; the
// line at the start and at the end of readable memory, where writing a byte
// beyond it faults.
TEST_P(RowText, TouchesNothingOutsideTheRowBufferAndTheLine)
{
    using khayyam::row_line;
    static const std::span<char> row_page = guarded_page();
    static const std::span<char> line_page = guarded_page();
    ASSERT_FALSE(row_page.empty() || line_page.empty()) << "no inaccessible page could be set up";
    auto* const row = new (row_page.data() + row_page.size() - sizeof(row_buffer)) row_buffer{};
    row->fill(std::numeric_limits<row_entry>::min());
    for (const std::size_t offset : {std::size_t{0}, line_page.size() - sizeof(row_line)}) {
        auto* const line = new (line_page.data() + offset) row_line;
        for (const std::size_t entries : {0U, 1U, 88U, 91U, 92U, 95U, 96U, 97U, 98U, 99U}) {
            const std::string text = formatted(*row, entries, *line);
            EXPECT_EQ(text, reference_line(*row, entries)) << entries << " entries, line at " << offset;
            EXPECT_EQ(text.size(), entries * khayyam::max_entry_text_length + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RowText, testing::ValuesIn(built_paths()), [](const testing::TestParamInfo<named_path>& path) {
        return std::string(path.param.name);
    });

// Whether the processor runs AVX2 code, asked of the processor itself
// (CPUID and XGETBV), not as the program asks its compiler: the processor
// has the instructions, and the operating system saves the wide registers.
bool processor_runs_avx2()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    constexpr unsigned osxsave = 1U << 27;
    constexpr unsigned avx = 1U << 28;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (osxsave | avx)) != (osxsave | avx)) {
        return false;
    }
    unsigned saved_low = 0;
    unsigned saved_high = 0;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    constexpr unsigned sse_and_avx_state = 0x6;
    if ((saved_low & sse_and_avx_state) != sse_and_avx_state) {
        return false;
    }
    constexpr unsigned avx2 = 1U << 5;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & avx2) != 0;
#else
    return false;
#endif
}

// The fast path where it can run, and the portable one everywhere else: the
// wrong choice crashes an older processor or slows a newer one.
TEST(RowTextChoice, TakesTheAvx2PathExactlyWhereTheProcessorRunsIt)
{
    const bool runs_avx2 = processor_runs_avx2();
    std::cout << "this processor " << (runs_avx2 ? "runs" : "does not run") << " AVX2\n";
#if defined(KHAYYAM_ROW_TEXT_AVX2)
    EXPECT_EQ(khayyam::processor_has_avx2(), runs_avx2);
    const khayyam::row_text_path expected =
        runs_avx2 ? khayyam::format_row_line_avx2 : khayyam::format_row_line_portable;
#else
    const khayyam::row_text_path expected = khayyam::format_row_line_portable;
#endif
    EXPECT_EQ(khayyam::chosen_row_text_path(), expected);
}

}  // namespace
