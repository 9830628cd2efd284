#include <gtest/gtest.h>

#include "console_windows_rules.h"

namespace {

namespace rules = khayyam::windows_rules;

// Windows' values, as its headers give them.
constexpr unsigned long file_type_unknown = 0x0000;
constexpr unsigned long file_type_disk = 0x0001;
constexpr unsigned long file_type_char = 0x0002;
constexpr unsigned long file_type_pipe = 0x0003;

struct standard_input_case {
    const char* what;
    unsigned long file_type;
    bool has_console_mode;
    bool waits;
};

TEST(ConsoleWindowsRules, KeyWaitOnlyOnTheConsoleKeyboard)
{
    const standard_input_case cases[] = {
        {"the console", file_type_char, true, true},
        {"NUL, a character device but no console", file_type_char, false, false},
        {"a file", file_type_disk, false, false},
        {"a pipe", file_type_pipe, false, false},
        {"no handle", file_type_unknown, false, false},
    };
    for (const auto& input : cases) {
        EXPECT_EQ(rules::is_console_keyboard(input.file_type, input.has_console_mode), input.waits) << input.what;
    }
}

struct write_error_case {
    const char* what;
    unsigned long error;
    bool reader_gone;
};

TEST(ConsoleWindowsRules, ReaderGoneOnlyForAClosedPipe)
{
    const write_error_case cases[] = {
        {"ERROR_BROKEN_PIPE", 109, true},
        {"ERROR_NO_DATA, the pipe is being closed", 232, true},
        {"ERROR_PIPE_NOT_CONNECTED, as Wine says", 233, true},
        {"ERROR_DISK_FULL", 112, false},
        {"ERROR_HANDLE_DISK_FULL", 39, false},
        {"ERROR_INVALID_HANDLE", 6, false},
        {"ERROR_ACCESS_DENIED", 5, false},
        {"no Windows error, as for a descriptor that is not open", 0, false},
    };
    for (const auto& failure : cases) {
        EXPECT_EQ(rules::is_reader_gone(failure.error), failure.reader_gone) << failure.what;
    }
}

}  // namespace
