#include "dialogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

#include "row_text.h"
#include "triangle.h"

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

using traits = std::char_traits<char>;

bool is_blank(traits::int_type c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(traits::int_type c)
{
    return c >= '0' && c <= '9';
}

// The stream's own peek and ignore turn a failed read of the input (a closed
// descriptor, a terminal that hung up) into a failed stream, not an exception.
traits::int_type skip_blanks(std::istream& in)
{
    traits::int_type c = in.peek();
    while (is_blank(c)) {
        in.ignore();
        c = in.peek();
    }
    return c;
}

// Reads a decimal integer as `in >> value` does in the classic locale, except
// that `value` keeps what it had when nothing can be read. Digits are taken
// one at a time, so an endless number costs no memory.
bool read_count(std::istream& in, std::int32_t& value)
{
    traits::int_type c = skip_blanks(in);
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        in.ignore();
        c = in.peek();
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
        in.ignore();
        c = in.peek();
    }
    if (!read_digits || out_of_range) {
        in.setstate(std::ios::failbit);
        return false;
    }
    value = static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
    return true;
}

// Reads one character as `in >> letter` does: blanks first are skipped, the
// rest of the line stays unread.
bool read_letter(std::istream& in, char& letter)
{
    if (traits::eq_int_type(skip_blanks(in), traits::eof())) {
        in.setstate(std::ios::failbit);
        return false;
    }
    letter = traits::to_char_type(in.get());
    return true;
}

// Every line is handed to the writer whole, so that it reaches the reader
// before the program waits or computes: that is the line end's flush.
bool write_flushed(output_writer write_output, std::string_view text)
{
    errno = 0;
    return write_output(text);
}

int report_write_error(std::ostream& errors)
{
    // A writer that failed without an OS error still failed to write.
    const int reason = errno != 0 ? errno : EIO;
    errors << "khayyam-pascal: write error: " << std::strerror(reason) << '\n' << std::flush;
    return 1;
}

enum class guard_result { count_ready, write_failed };

// Asks for the row count until it is at most 34 or the user keeps a larger one.
guard_result obtain_row_count(std::istream& in, output_writer write_output, std::int32_t& row_count)
{
    char answer = 'u';
    for (;;) {
        if (!write_flushed(write_output, prompt)) {
            return guard_result::write_failed;
        }
        read_count(in, row_count);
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
        if (!read_letter(in, answer) || answer != 'y') {
            return guard_result::count_ready;
        }
    }
}

}  // namespace

int run_dialogue(std::istream& in, output_writer write_output, std::ostream& errors, key_wait wait_for_key)
{
    if (!write_flushed(write_output, greeting)) {
        return report_write_error(errors);
    }
    std::int32_t row_count = 0;
    row_buffer first_buffer{};
    row_buffer second_buffer{};

    if (obtain_row_count(in, write_output, row_count) == guard_result::write_failed) {
        return report_write_error(errors);
    }

    first_buffer[1] = 1;
    if (!write_flushed(write_output, header)) {
        return report_write_error(errors);
    }

    // Odd rows are shown from the first buffer, even rows from the second.
    row_buffer* shown_row = &first_buffer;
    row_buffer* next_row = &second_buffer;
    row_line line;
    for (; row_count > 0; --row_count) {
        const std::string_view text = format_row_line(*shown_row, line);
        next_row = &charger(*shown_row, *next_row);
        std::swap(shown_row, next_row);
        if (!write_flushed(write_output, text)) {
            return report_write_error(errors);
        }
    }

    wait_for_key();
    return 0;
}

}  // namespace khayyam
