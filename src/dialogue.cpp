#include "dialogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "formatted_input.h"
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

// Asks for the row count until it is at most 34 or the user keeps a larger
// one. Returns 0, or the error of the write that failed.
int obtain_row_count(formatted_input& input, output_writer write_output, std::int32_t& row_count)
{
    for (;;) {
        if (const int error = write_output(prompt); error != 0) {
            return error;
        }
        read_count(input, row_count);
        if (row_count <= largest_exact_row_count) {
            return 0;
        }
        for (const std::string_view line : report) {
            if (const int error = write_output(line); error != 0) {
                return error;
            }
        }
        // An answer that cannot be read keeps the count; asking again could
        // only repeat the same questions once the input has failed.
        char answer;  // looked at only once read
        if (!read_letter(input, answer) || answer != 'y') {
            return 0;
        }
    }
}

// Writes rows 1 to `row_count`. Returns 0, or the error of the write that
// failed.
int write_rows(std::int32_t row_count, output_writer write_output)
{
    row_buffer first_buffer{};
    row_buffer second_buffer{};
    first_buffer[1] = 1;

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
        charger(*shown_row, *next_row);
        std::swap(shown_row, next_row);
        if (const int error = write_output(text); error != 0) {
            return error;
        }
    }
    return 0;
}

// Everything the run writes, up to its key wait. Returns 0, or the error of
// the write that failed: nothing is written or read after it.
int write_dialogue(input_reader read_input, output_writer write_output)
{
    if (const int error = write_output(greeting); error != 0) {
        return error;
    }
    std::int32_t row_count = 0;
    formatted_input input{read_input};
    if (const int error = obtain_row_count(input, write_output, row_count); error != 0) {
        return error;
    }
    if (const int error = write_output(header); error != 0) {
        return error;
    }
    return write_rows(row_count, write_output);
}

}  // namespace

int run_dialogue(input_reader read_input, output_writer write_output, output_writer write_errors, getch_function getch)
{
    if (const int error = write_dialogue(read_input, write_output); error != 0) {
        return report_write_error(write_errors, error);
    }
    getch();
    return 0;
}

}  // namespace khayyam
