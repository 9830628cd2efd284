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
#include "dialogue_texts.h"

namespace {

using dialogue_texts::greeting;
using dialogue_texts::header;
using dialogue_texts::prompt;
using dialogue_texts::report;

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

// The table the end-to-end test runs too. Its inputs may hold a NUL: their
// length is the literal's.
#define DIALOGUE_CASE(name, input, guard, rows, unread)                                                                \
    dialogue_case{#name, {input, sizeof(input) - 1}, guard, rows, {unread, sizeof(unread) - 1}},
constexpr dialogue_case dialogue_cases[]{
#include "dialogue_cases.inc"
};
#undef DIALOGUE_CASE

INSTANTIATE_TEST_SUITE_P(
    Inputs, Dialogue, testing::ValuesIn(dialogue_cases), [](const testing::TestParamInfo<dialogue_case>& info) {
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
