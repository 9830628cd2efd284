// Feeds arbitrary bytes to the dialogue as its standard input and compares
// all it does (every write, the error report, the key wait, the exit status)
// with a model of the dialogue written from its rules alone.
//
// The first byte of an input chooses the write at which the output fails, as
// on a full disk: the write-error path is fuzzed too, and no run prints more
// than 256 lines, however large the row count it reads.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue.h"
#include "dialogue_texts.h"

namespace {

// What the dialogue was given and did in one run.
std::string program_input;
std::size_t input_position = 0;
std::vector<std::string> program_writes;
std::string program_errors;
std::size_t failing_write = 0;  // counted from 1
int getch_calls = 0;

int read_input()
{
    if (input_position == program_input.size()) {
        return -1;
    }
    return static_cast<unsigned char>(program_input[input_position++]);
}

int capture_write(std::string_view text)
{
    if (program_writes.size() + 1 == failing_write) {
        return ENOSPC;
    }
    program_writes.emplace_back(text);
    return 0;
}

int capture_error(std::string_view text)
{
    program_errors += text;
    return 0;
}

int counting_getch()
{
    ++getch_calls;
    return -1;
}

// The model. Standard input as a C++ stream in the classic locale reads it:
// once a read fails (or has met the end), every later read fails.
struct model_input {
    std::string_view bytes;
    std::size_t position = 0;
    bool ended = false;
    bool failed = false;

    static bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool skip_blanks()
    {
        while (position < bytes.size() && is_blank(bytes[position])) {
            ++position;
        }
        if (position == bytes.size()) {
            ended = true;
            failed = true;
        }
        return !failed;
    }

    // Sign, digits; out of range or no digits: failed, value kept.
    void read_count(std::int64_t& count)
    {
        if (failed || ended || !skip_blanks()) {
            failed = true;
            return;
        }
        bool negative = false;
        if (bytes[position] == '+' || bytes[position] == '-') {
            negative = bytes[position] == '-';
            ++position;
        }
        std::string digits;
        bool any_digit = false;
        while (position < bytes.size() && is_digit(bytes[position])) {
            any_digit = true;
            if (!(digits.empty() && bytes[position] == '0')) {
                digits += bytes[position];
            }
            ++position;
            if (digits.size() > 11) {
                digits.resize(11);  // out of range anyway
            }
        }
        if (position == bytes.size()) {
            ended = true;
        }
        const std::int64_t magnitude = digits.empty() ? 0 : std::stoll(digits);
        const std::int64_t value = negative ? -magnitude : magnitude;
        if (!any_digit || value > 2147483647LL || value < -2147483648LL) {
            failed = true;
            return;
        }
        count = value;
    }

    bool read_letter(char& letter)
    {
        if (failed || ended || !skip_blanks()) {
            failed = true;
            return false;
        }
        letter = bytes[position++];
        return true;
    }
};

std::string row_text(const std::vector<std::uint32_t>& row)
{
    std::string text;
    for (const std::uint32_t entry : row) {
        text += std::to_string(static_cast<std::int32_t>(entry)) + ' ';
    }
    return text + '\n';
}

// The writes of the whole run, or its first `limit` ones; `ended` tells
// whether the run got to its key wait within them.
std::vector<std::string> model_writes(std::string_view input, std::size_t limit, bool& ended)
{
    std::vector<std::string> writes{std::string(dialogue_texts::greeting)};
    model_input in{input};
    std::int64_t count = 0;
    for (;;) {
        writes.emplace_back(dialogue_texts::prompt);
        in.read_count(count);
        if (count <= 34) {
            break;
        }
        writes.insert(writes.end(), dialogue_texts::report.begin(), dialogue_texts::report.end());
        char answer;  // looked at only once read
        if (!in.read_letter(answer) || answer != 'y') {
            break;
        }
        if (writes.size() > limit) {
            ended = false;
            return writes;
        }
    }
    writes.emplace_back(dialogue_texts::header);
    std::vector<std::uint32_t> row{1};
    for (std::int64_t n = 1; n <= count; ++n) {
        if (writes.size() > limit) {
            ended = false;
            return writes;
        }
        writes.push_back(row_text(row));
        std::vector<std::uint32_t> next{1};
        for (std::size_t k = 1; k < row.size(); ++k) {
            next.push_back(row[k - 1] + row[k]);
        }
        if (next.size() < 99) {
            next.push_back(1);
        }
        row = next;
    }
    ended = true;
    return writes;
}

[[noreturn]] void mismatch(const char* what, std::size_t index)
{
    static_cast<void>(std::fprintf(stderr, "mismatch: %s (write %zu)\n", what, index + 1));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    failing_write = static_cast<std::size_t>(data[0]) + 1;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    program_input = input;
    input_position = 0;
    program_writes.clear();
    program_errors.clear();
    getch_calls = 0;

    const int status = khayyam::run_dialogue(read_input, capture_write, capture_error, counting_getch);

    bool ended = false;
    std::vector<std::string> expected = model_writes(input, failing_write, ended);
    const bool write_fails = !ended || expected.size() >= failing_write;
    if (write_fails) {
        expected.resize(failing_write - 1);
    }
    for (std::size_t i = 0; i < expected.size() && i < program_writes.size(); ++i) {
        if (program_writes[i] != expected[i]) {
            static_cast<void>(
                std::fprintf(stderr, "got  \"%s\"\nwant \"%s\"\n", program_writes[i].c_str(), expected[i].c_str()));
            mismatch("different text", i);
        }
    }
    if (program_writes.size() != expected.size()) {
        mismatch("a different number of writes", std::min(program_writes.size(), expected.size()));
    }
    if (write_fails) {
        if (status != 1 || program_errors != "khayyam-pascal: write error: No space left on device\n" ||
            getch_calls != 0) {
            mismatch("not the write-error ending", failing_write - 1);
        }
    } else if (status != 0 || !program_errors.empty() || getch_calls != 1) {
        mismatch("not the normal ending", expected.size());
    }
    return 0;
}
