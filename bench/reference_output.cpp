// Writes what the program must print for a row count above 34 that the user
// keeps (input "COUNT\nn\n"), computed the plain way: the tests' copy of the
// dialogue texts, rows by the addition rule in unsigned 32-bit arithmetic,
// numbers by std::to_chars. Shares no code with the program.
// Usage: reference_output COUNT > expected

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue_texts.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::atol(argv[1]) <= 34) {
        std::fprintf(stderr, "usage: %s COUNT (above 34)\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[1]);
    std::string text{dialogue_texts::greeting};
    text += dialogue_texts::prompt;
    for (const std::string_view line : dialogue_texts::report) {
        text += line;
    }
    text += dialogue_texts::header;
    std::vector<std::uint32_t> row{1};
    std::vector<std::uint32_t> next;
    for (long n = 1; n <= count; ++n) {
        for (const std::uint32_t entry : row) {
            char digits[16];
            const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(entry));
            text.append(digits, result.ptr);
            text += ' ';
        }
        text += '\n';
        if (text.size() > (1U << 24)) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            text.clear();
        }
        next.assign(1, 1);
        for (std::size_t k = 1; k < row.size(); ++k) {
            next.push_back(row[k] + row[k - 1]);
        }
        if (row.size() < 99) {
            next.push_back(1);
        }
        row.swap(next);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
