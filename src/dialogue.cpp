#include "dialogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "row_text.h"
#include "triangle.h"
#include "write_error.h"

namespace khayyam {

namespace {

constexpr std::string_view greeting =
    "Welcome to Khayyam-Pascal Triangle Program.\n"
    "This program helps you to calculate Khayyam-Pascal Triangle.\n";
constexpr std::string_view prompt = "Enter number of rows(max 34)\n";
// The report on a count above 34, and the indent the answer is typed after.
constexpr std::array<std::string_view, 4> report{
    "Error report:   You have Entered a number bigger than 34.\n",
    "                This may make mistakes in program.\n",
    "                Would you like to enter another number?(y,n)\n",
    "                ",
};
constexpr std::string_view header = "------------------Khayyam Pascal Triangle-------------------\n";

// Counts above this are questioned: row 35 is the first with an entry
// beyond the signed 32-bit range.
constexpr std::int32_t largest_exact_row_count = 34;

// The input as a stream of text in the classic locale reads it: one byte
// looked at before it is taken, and once a read has met the end of the
// input or failed, every later read fails at once and changes nothing.
// `ahead` holds the byte looked at, or one of these:
constexpr int nothing_ahead = -2;
constexpr int input_ended = -1;  // ended or failed, for good

int peek(input_reader read_input, int& ahead)
{
    if (ahead == nothing_ahead) {
        const int byte = read_input();
        ahead = byte < 0 ? input_ended : byte;
    }
    return ahead;
}

void take(int& ahead)
{
    if (ahead != input_ended) {
        ahead = nothing_ahead;
    }
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

int skip_blanks(input_reader read_input, int& ahead)
{
    int c = peek(read_input, ahead);
    while (is_blank(c)) {
        take(ahead);
        c = peek(read_input, ahead);
    }
    return c;
}

// Reads a decimal integer as `std::cin >> value` does, except that `value`
// keeps what it had when nothing can be read. Digits are taken one at a
// time, so an endless number costs no memory.
bool read_count(input_reader read_input, int& ahead, std::int32_t& value)
{
    int c = skip_blanks(read_input, ahead);
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        take(ahead);
        c = peek(read_input, ahead);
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
        take(ahead);
        c = peek(read_input, ahead);
    }
    if (!read_digits || out_of_range) {
        ahead = input_ended;
        return false;
    }
    value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
    return true;
}

// Reads one character as `std::cin >> letter` does: blanks first are
// skipped, the rest of the line stays unread.
bool read_letter(input_reader read_input, int& ahead, char& letter)
{
    const int c = skip_blanks(read_input, ahead);
    if (c == input_ended) {
        return false;
    }
    letter = static_cast<char>(c);
    take(ahead);
    return true;
}

enum class guard_result { count_ready, write_failed };

// Asks for the row count until it is at most 34 or the user keeps a larger one.
guard_result obtain_row_count(input_reader read_input, int& ahead, output_writer write_output, std::int32_t& row_count)
{
    char answer = 'u';
    for (;;) {
        if (!write_flushed(write_output, prompt)) {
            return guard_result::write_failed;
        }
        read_count(read_input, ahead, row_count);
        if (row_count <= largest_exact_row_count) {
            return guard_result::count_ready;
        }
        const auto write_line = [write_output](std::string_view line) {
            return write_flushed(write_output, line);
        };
        if (!std::all_of(report.begin(), report.end(), write_line)) {
            return guard_result::write_failed;
        }
        // An answer that cannot be read keeps the count; asking again could
        // only repeat the same questions once the input has failed.
        if (!read_letter(read_input, ahead, answer) || answer != 'y') {
            return guard_result::count_ready;
        }
    }
}

}  // namespace

int run_dialogue(input_reader read_input, output_writer write_output, output_writer write_errors, key_wait wait_for_key)
{
    if (!write_flushed(write_output, greeting)) {
        return report_write_error(write_errors);
    }
    std::int32_t row_count = 0;
    row_buffer first_buffer{};
    row_buffer second_buffer{};

    int ahead = nothing_ahead;
    if (obtain_row_count(read_input, ahead, write_output, row_count) == guard_result::write_failed) {
        return report_write_error(write_errors);
    }

    first_buffer[1] = 1;
    if (!write_flushed(write_output, header)) {
        return report_write_error(write_errors);
    }

    // Odd rows are shown from the first buffer, even rows from the second.
    row_buffer* shown_row = &first_buffer;
    row_buffer* next_row = &second_buffer;
    row_line line;
    // Row n shows n entries, 99 at most: none of them is 0 for any row count
    // the program can read (C(m, k) with m < 2^31 has at most 30 factors of
    // 2, so it never wraps to 0 modulo 2^32), so they are all the entries
    // before the first 0.
    std::size_t entries = 0;
    for (; row_count > 0; --row_count) {
        entries = std::min(entries + 1, max_row_entries);
        const std::string_view text = format_row_line(*shown_row, entries, line);
        next_row = &charger(*shown_row, *next_row);
        std::swap(shown_row, next_row);
        if (!write_flushed(write_output, text)) {
            return report_write_error(write_errors);
        }
    }

    wait_for_key();
    return 0;
}

}  // namespace khayyam
