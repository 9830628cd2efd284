#include "command_line.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "help_text.h"
#include "message_pieces.h"
#include "shown_argument.h"
#include "version.h"
#include "write_error.h"

namespace khayyam {

namespace {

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
    const int error = write_output(text);
    return error == 0 ? 0 : report_write_error(write_errors, error);
}

// `text`'s part from `at`, `length` long at most. substr's bounds check (and
// starts_with's, which calls it) would throw and bring in the C++ runtime.
std::string_view part(std::string_view text, std::size_t at, std::size_t length = std::string_view::npos)
{
    at = std::min(at, text.size());
    return {text.data() + at, std::min(length, text.size() - at)};
}

// Tells a usage error in GNU's two lines, the argument between `before` and
// `after` in its shown form.
int report_usage_error(
    std::string_view before, std::string_view argument, std::string_view after, output_writer write_errors)
{
    message_pieces message{write_errors};
    add_text(message, "khayyam-pascal: ");
    add_text(message, before);
    add_shown(message, argument);
    add_text(message, after);
    add_text(message, "\nTry 'khayyam-pascal --help' for more information.\n");
    write_rest(message);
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
