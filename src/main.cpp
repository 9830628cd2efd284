/*
 * Lets the command line answer first, and runs the dialogue on the standard streams only when that
 * gives no status.
 */
#include <cstddef>
#include <optional>
#include <span>

#include "command_line.h"
#include "console.h"
#include "dialogue.h"

int main(int argc, char* argv[])
{
    // argv[0] is the program's name, when there is one at all.
    const std::span<const char* const> arguments{
        argv + (argc > 0 ? 1 : 0), static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)};
    // Tests whether a status is present, not its value: a status of 0 also ends the run here.
    if (const std::optional<int> status =
            khayyam::answer_command_line(arguments, khayyam::write_standard_output, khayyam::write_standard_error)) {
        return *status;
    }
    return khayyam::run_dialogue(
        khayyam::read_standard_input, khayyam::write_standard_output, khayyam::write_standard_error, khayyam::getch);
}
