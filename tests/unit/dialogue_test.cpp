// The dialogue in-process, with a recording reader, writer and key wait: the
// exact list of writes (each line one write, the indent one write), what it
// leaves unread, the key wait, the exit status and the write-error path.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "binomial_model.h"
#include "dialogue.h"

namespace {

constexpr std::string_view greeting =
    "Welcome to Khayyam-Pascal Triangle Program.\n"
    "This program helps you to calculate Khayyam-Pascal Triangle.\n";
constexpr std::string_view prompt = "Enter number of rows(max 34)\n";
constexpr std::array<std::string_view, 4> report{
    "Error report:   You have Entered a number bigger than 34.\n",
    "                This may make mistakes in program.\n",
    "                Would you like to enter another number?(y,n)\n",
    "                ",
};
constexpr std::string_view header = "------------------Khayyam Pascal Triangle-------------------\n";

// What one run was given and what it did.
struct recording {
    std::string_view input;
    std::size_t position = 0;
    int reads_after_end = 0;
    std::vector<std::string> writes;
    std::size_t write_attempts = 0;
    std::size_t failing_write = 0;  // counted from 1; 0: none fails
    int failing_error = 0;          // what the failing write returns
    std::string errors;
    int getch_calls = 0;
    std::size_t writes_before_getch = 0;
};
recording run;

int recording_reader()
{
    if (run.position == run.input.size()) {
        ++run.reads_after_end;  // the first one is the read that meets the end
        return -1;
    }
    return static_cast<unsigned char>(run.input[run.position++]);
}

int recording_writer(std::string_view text)
{
    ++run.write_attempts;
    if (run.write_attempts == run.failing_write) {
        return run.failing_error;
    }
    run.writes.emplace_back(text);
    return 0;
}

int recording_error_writer(std::string_view text)
{
    run.errors += text;
    return 0;
}

int recording_getch()
{
    ++run.getch_calls;
    run.writes_before_getch = run.writes.size();
    return 'q';
}

// Runs the dialogue on `input`. A faulty build may print far more than
// expected: the writer fails at write `failing_write`, which ends it.
int run_dialogue_on(std::string_view input, std::size_t failing_write, int failing_error = ENOSPC)
{
    run = recording{};
    run.input = input;
    run.failing_write = failing_write;
    run.failing_error = failing_error;
    return khayyam::run_dialogue(recording_reader, recording_writer, recording_error_writer, recording_getch);
}

std::string row_line(std::uint64_t n)
{
    const khayyam::row_buffer row = binomial_model::row(n);
    std::string line;
    for (std::size_t k = 1; k <= binomial_model::entries_of_row(n); ++k) {
        char digits[16];
        const auto result = std::to_chars(digits, digits + sizeof digits, row[k]);
        line.append(digits, result.ptr) += ' ';
    }
    return line + '\n';
}

// The writes of a whole run: the guard's dialogue as P (the prompt) and R
// (the report and the indent), then the header and `rows` rows.
std::vector<std::string> expected_writes(std::string_view guard, int rows)
{
    std::vector<std::string> writes{std::string(greeting)};
    for (const char step : guard) {
        if (step == 'P') {
            writes.emplace_back(prompt);
        } else {
            writes.insert(writes.end(), report.begin(), report.end());
        }
    }
    writes.emplace_back(header);
    for (int n = 1; n <= rows; ++n) {
        writes.push_back(row_line(static_cast<std::uint64_t>(n)));
    }
    return writes;
}

struct dialogue_case {
    const char* name;
    std::string_view input;
    std::string_view guard;
    int rows;
    // What is left unread: the byte that ends a count is looked at, and
    // nothing is read once a read has failed or met the end.
    std::string_view unread;
};

// Named by its name in test listings, not by its bytes.
void PrintTo(const dialogue_case& c, std::ostream* out)
{
    *out << c.name;
}

class Dialogue : public testing::TestWithParam<dialogue_case> {};

TEST_P(Dialogue, WritesEachLineOnceThenWaitsForTheKey)
{
    const dialogue_case& c = GetParam();
    const std::vector<std::string> expected = expected_writes(c.guard, c.rows);
    const int status = run_dialogue_on(c.input, expected.size() + 8);
    EXPECT_EQ(run.writes, expected);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.getch_calls, 1);
    EXPECT_EQ(run.writes_before_getch, expected.size());
    EXPECT_EQ(run.input.substr(run.position), c.unread);
    EXPECT_LE(run.reads_after_end, 1);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(Inputs, Dialogue,
    testing::Values(dialogue_case{"five_rows", "5\n", "P", 5, ""},
        dialogue_case{"count_34_passes_the_guard", "34\n", "P", 34, ""},
        dialogue_case{"count_35_is_questioned_n_keeps_it", "35\nn\n", "PR", 35, "\n"},
        dialogue_case{"count_105_kept_rows_cut_at_99_entries", "105\nn\n", "PR", 105, "\n"},
        dialogue_case{"upper_case_y_keeps_the_count", "40\nY\n", "PR", 40, "\n"},
        dialogue_case{"y_asks_again_the_rest_of_its_line_is_the_count", "50\ny 3\nrest", "PRP", 3, "rest"},
        dialogue_case{"y_twice", "50\ny\n60\ny\n3\n", "PRPRP", 3, ""}, dialogue_case{"zero_rows", "0\n", "P", 0, ""},
        dialogue_case{"negative_count_after_y", "50\ny\n-5\n", "PRP", 0, ""},
        dialogue_case{"plus_sign", "+5\n", "P", 5, ""},
        dialogue_case{"letters_after_the_count_stay_unread", "12abc\n", "P", 12, "bc\n"},
        dialogue_case{"hexadecimal_prefix_reads_0", "50\ny\n0x10\n", "PRP", 0, "10\n"},
        // Every kind of blank, before a count and before the answer.
        dialogue_case{"blanks_before_the_count", " \t\n\v\f\r7\n", "P", 7, ""},
        dialogue_case{"blanks_before_the_answer", "50\n \t\n\v\f\ry\n3\n", "PRP", 3, ""},
        dialogue_case{"nul_is_not_a_blank", "\0005\n"sv, "P", 0, "5\n"},  // NUL, 5, line feed
        // A failed read keeps the count and makes every later read fail.
        dialogue_case{"failed_read_fails_every_later_read", "50\ny\ny\n5\n", "PRPR", 50, "\n5\n"},
        dialogue_case{"out_of_range_fails_every_later_read", "50\ny\n99999999999\ny\n5\n", "PRPR", 50, "y\n5\n"},
        dialogue_case{"not_a_number_keeps_the_count", "50\ny\nabc\n", "PRPR", 50, "bc\n"},
        dialogue_case{"sign_alone_keeps_the_count", "50\ny\n-\n5\n", "PRPR", 50, "5\n"},
        dialogue_case{"sign_then_blank_keeps_the_count", "50\ny\n- 5\n", "PRPR", 50, "5\n"},
        dialogue_case{"two_signs_keep_the_count", "50\ny\n--5\n", "PRPR", 50, "5\n"},
        dialogue_case{"blanks_then_end_keep_the_count", "50\ny\n \n\t", "PRPR", 50, ""},
        dialogue_case{"end_of_input_at_the_answer", "50", "PR", 50, ""},
        dialogue_case{"failed_first_read_leaves_0", "abc\n5\n", "P", 0, "bc\n5\n"},
        // The ends of the signed 32-bit range, on both sides.
        dialogue_case{"largest_count_is_read", "2147483647\ny\n3\n", "PRP", 3, ""},
        dialogue_case{"largest_count_after_leading_zeros", "00002147483647\ny\n3\n", "PRP", 3, ""},
        dialogue_case{"just_above_the_largest_fails", "2147483648\ny\n5\n", "P", 0, "y\n5\n"},
        dialogue_case{"just_above_the_largest_keeps_the_count", "50\ny\n0002147483648\n", "PRPR", 50, ""},
        dialogue_case{"two_to_the_32_plus_5_fails", "4294967301\n", "P", 0, ""},
        dialogue_case{"smallest_count_is_read", "50\ny\n-2147483648\n", "PRP", 0, ""},
        dialogue_case{"smallest_count_after_leading_zeros", "50\ny\n-0002147483648\n", "PRP", 0, ""},
        dialogue_case{"just_below_the_smallest_keeps_the_count", "50\ny\n-2147483649\n", "PRPR", 50, ""},
        dialogue_case{"just_below_the_smallest_after_zeros", "50\ny\n-0002147483649\n", "PRPR", 50, ""}),
    [](const testing::TestParamInfo<dialogue_case>& info) {
        return std::string(info.param.name);
    });

// The output fails at each write in turn: the failure is reported once on
// the error writer, nothing is written after it and no key is waited for.
TEST(DialogueWriteError, AtEveryWriteIsReportedAndEndsTheRun)
{
    constexpr std::string_view input = "50\ny\n3\n";
    const std::vector<std::string> all = expected_writes("PRP", 3);
    const std::string expected_report = std::string("khayyam-pascal: write error: ") + std::strerror(ENOSPC) + "\n";
    for (std::size_t k = 1; k <= all.size(); ++k) {
        const int status = run_dialogue_on(input, k);
        EXPECT_EQ(run.writes, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k - 1)))
            << "failing write " << k;
        EXPECT_EQ(run.write_attempts, k) << "failing write " << k;
        EXPECT_EQ(status, 1) << "failing write " << k;
        EXPECT_EQ(run.errors, expected_report) << "failing write " << k;
        EXPECT_EQ(run.getch_calls, 0) << "failing write " << k;
    }
}

// The reason told is the one the failed write gave, never what errno holds.
TEST(DialogueWriteError, IsToldWithTheReasonTheWriteGave)
{
    errno = EAGAIN;
    EXPECT_EQ(run_dialogue_on("5\n", 3, EFBIG), 1);
    EXPECT_EQ(run.errors, std::string("khayyam-pascal: write error: ") + std::strerror(EFBIG) + "\n");
}

}  // namespace
