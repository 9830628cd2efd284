#include "command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "version.h"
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

// The version and the copyright's year and holder are the build's, which
// takes them from the project and its LICENSE.
constexpr std::string_view version_text =
    "khayyam-pascal " KHAYYAM_PASCAL_VERSION "\nCopyright (C) " KHAYYAM_PASCAL_COPYRIGHT
    ".\nLicense MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr int usage_error_status = 2;

int write_answer(std::string_view text, output_writer write_output, output_writer write_errors)
{
    return write_flushed(write_output, text) ? 0 : report_write_error(write_errors);
}

// `text`'s part from `at`, `length` long at most. substr's bounds check (and
// starts_with's, which calls it) would throw and bring in the C++ runtime.
std::string_view part(std::string_view text, std::size_t at, std::size_t length = std::string_view::npos)
{
    at = std::min(at, text.size());
    return {text.data() + at, std::min(length, text.size() - at)};
}

// The length of the character that `text` begins with: its UTF-8 sequence
// when well formed (no overlong form, surrogate or code point past
// U+10FFFF), else 1, the byte alone.
std::size_t character_length(std::string_view text)
{
    const auto byte = [text](std::size_t at) {
        return static_cast<unsigned char>(text[at]);
    };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    // The second byte's range is narrower after E0, ED, F0 and F4.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 1 || text.size() < length || byte(1) < low || byte(1) > high) {
        return 1;
    }
    for (std::size_t at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xbf) {
            return 1;
        }
    }
    return length;
}

// Whether a character (as character_length cuts it) may reach the terminal
// as it is: not a C0 control, DEL, a C1 control (U+0080 to U+009F, which a
// terminal may take for the start of a control sequence) nor a byte of no
// well-formed character.
bool is_printable(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return lead >= 0x20 && lead < 0x7f;
    }
    return lead != 0xc2 || static_cast<unsigned char>(character[1]) >= 0xa0;
}

// Tells a usage error in GNU's two lines, the argument between `before` and
// `after` with every character that is not printable shown as one '?', so
// that it stays one line and sends the terminal no control. Written in
// pieces, as long as the argument is.
int report_usage_error(
    std::string_view before, std::string_view argument, std::string_view after, output_writer write_errors)
{
    std::array<char, 256> piece{};
    std::size_t length = 0;
    const auto add = [&](std::string_view text) {
        for (const char c : text) {
            if (length == piece.size()) {
                static_cast<void>(write_errors({piece.data(), length}));
                length = 0;
            }
            piece[length++] = c;
        }
    };
    add("khayyam-pascal: ");
    add(before);
    for (std::size_t at = 0; at < argument.size();) {
        const std::string_view character = part(argument, at, character_length(part(argument, at)));
        add(is_printable(character) ? character : "?");
        at += character.size();
    }
    add(after);
    add("\nTry 'khayyam-pascal --help' for more information.\n");
    // Nothing is left to tell should this fail.
    static_cast<void>(write_errors({piece.data(), length}));
    return usage_error_status;
}

// Answers the option `argument` as getopt_long does with "--help" and
// "--version" as the only options, given in full.
int answer_option(std::string_view argument, output_writer write_output, output_writer write_errors)
{
    if (argument == "--help") {
        return write_answer(help_text, write_output, write_errors);
    }
    if (argument == "--version") {
        return write_answer(version_text, write_output, write_errors);
    }
    const std::string_view name = part(argument, 0, argument.find('='));
    if (name.size() < argument.size() && (name == "--help" || name == "--version")) {
        return report_usage_error("option '", name, "' doesn't allow an argument", write_errors);
    }
    if (part(argument, 0, 2) == "--") {
        return report_usage_error("unrecognized option '", argument, "'", write_errors);
    }
    // There are no short options: a cluster is named by its first letter.
    const std::string_view letters = part(argument, 1);
    return report_usage_error("invalid option -- '", part(letters, 0, character_length(letters)), "'", write_errors);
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
        if (is_option(*it)) {
            return answer_option(*it, write_output, write_errors);
        }
        if (first_operand == nullptr) {
            first_operand = *it;
        }
    }
    if (first_operand == nullptr && options_end != arguments.end() && options_end + 1 != arguments.end()) {
        first_operand = *(options_end + 1);
    }
    if (first_operand != nullptr) {
        return report_usage_error("extra operand '", first_operand, "'", write_errors);
    }
    return std::nullopt;
}

}  // namespace khayyam
