#include "command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "write_error.h"

namespace khayyam {

namespace {

constexpr std::string_view help_text =
    "Usage: khayyam-pascal [--help | --version]\n"
    "Print the Khayyam-Pascal Triangle of binomial coefficients.\n"
    "\n"
    "Without options it asks for a row count on standard input, offers to take\n"
    "another when the count is above 34 (entries wrap modulo 2^32 beyond row 34),\n"
    "prints the rows and, if standard input is a terminal, waits for a key press.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and licence and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if standard output could not be written,\n"
    "2 for an argument it does not take.\n"
    "\n"
    "Full documentation: man khayyam-pascal\n";

// The version is the project's, as the build defines it.
constexpr std::string_view version_text =
    "khayyam-pascal " KHAYYAM_PASCAL_VERSION
    "\nCopyright (c) 2026 the khayyam-pascal authors. MIT License; no warranty.\n";

constexpr int usage_error_status = 2;

int write_answer(std::string_view text, output_writer write_output, output_writer write_errors)
{
    return write_flushed(write_output, text) ? 0 : report_write_error(write_errors);
}

// The line that names the argument, written in pieces as long as it is. The
// argument's control characters are shown as '?', so that it stays one line.
int report_wrong_argument(std::string_view what, std::string_view argument, output_writer write_errors)
{
    std::array<char, 256> piece{};
    std::size_t length = 0;
    const auto add = [&](std::string_view text, bool is_argument) {
        for (const char c : text) {
            if (length == piece.size()) {
                static_cast<void>(write_errors({piece.data(), length}));
                length = 0;
            }
            const auto byte = static_cast<unsigned char>(c);
            piece[length++] = is_argument && (byte < 0x20 || byte == 0x7f) ? '?' : c;
        }
    };
    add("khayyam-pascal: ", false);
    add(what, false);
    add(" '", false);
    add(argument, true);
    add("'; try 'khayyam-pascal --help'\n", false);
    // Nothing is left to tell should this fail.
    static_cast<void>(write_errors({piece.data(), length}));
    return usage_error_status;
}

}  // namespace

std::optional<int> answer_command_line(
    std::span<const char* const> arguments, output_writer write_output, output_writer write_errors)
{
    const auto is_end_of_options = [](const char* argument) {
        return std::string_view(argument) == "--";
    };
    const auto options_end = std::find_if(arguments.begin(), arguments.end(), is_end_of_options);
    // "-" by itself is an operand (standard input, to most tools).
    const auto is_option = [](std::string_view argument) {
        return argument.size() > 1 && argument[0] == '-';
    };

    const char* first_operand = nullptr;
    for (auto it = arguments.begin(); it != options_end; ++it) {
        const std::string_view argument = *it;
        if (argument == "--help") {
            return write_answer(help_text, write_output, write_errors);
        }
        if (argument == "--version") {
            return write_answer(version_text, write_output, write_errors);
        }
        if (is_option(argument)) {
            return report_wrong_argument("unrecognized option", argument, write_errors);
        }
        if (first_operand == nullptr) {
            first_operand = *it;
        }
    }
    if (first_operand == nullptr && options_end != arguments.end() && options_end + 1 != arguments.end()) {
        first_operand = *(options_end + 1);
    }
    if (first_operand != nullptr) {
        return report_wrong_argument("extra operand", first_operand, write_errors);
    }
    return std::nullopt;
}

}  // namespace khayyam
