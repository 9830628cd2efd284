/*
 * Checks three decisions of the Windows console code as plain functions of their arguments:
 * whether to wait for a key, how many codes one key press takes, and whether a failed write means
 * that the reader is gone. Each test walks a table of cases and adds the case's text to a
 * failure's message. The key test also needs a keyboard, which a scripted one in a global
 * replaces: the test fills it, the reading function under test draws from it through two
 * callbacks, and the position it leaves behind shows how much it took.
 */
#include <gtest/gtest.h>

#include "console_windows_rules.h"

#include <array>
#include <cstddef>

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
    // Neither argument decides alone: NUL has the same file type as the console, 0x0002, and
    // differs only in having no console mode.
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

// A console's keyboard as _getch hands it out: the codes queued, the next
// one to read, and how many of the queue the C runtime holds at once (the
// rest comes only with a later key press).
struct scripted_keyboard {
    std::array<int, 4> codes{};
    // Counted apart because 0 is a real code, the first of a function key, and so cannot mark the
    // end of the array.
    std::size_t queued = 0;
    std::size_t held = 0;
    std::size_t next = 0;
};

// Global because the two callbacks take no argument through which a keyboard could reach them.
scripted_keyboard keyboard;

int read_scripted_code()
{
    // A read past the queue would wait for ever on a console.
    return keyboard.next < keyboard.queued ? keyboard.codes.at(keyboard.next++) : -999;
}

bool scripted_code_ready()
{
    // With {0xe0, 'x'} and one code held, this is false after the first read although 'x' is still
    // queued: that one belongs to a later press.
    return keyboard.next < keyboard.held;
}

// The lead bytes of code page 932.
bool is_lead_byte_932(unsigned char code)
{
    // 0xb1 falls between the two ranges, so it is a whole character. Wine's -126 becomes 0x82 as
    // an unsigned char, which is in the first.
    return (code >= 0x81 && code <= 0x9f) || (code >= 0xe0 && code <= 0xfc);
}

bool no_lead_byte(unsigned char /*code*/)
{
    return false;
}

struct key_case {
    const char* what;
    std::array<int, 4> codes;
    std::size_t queued;
    std::size_t held;
    rules::lead_byte_function is_lead_byte;
    std::size_t codes_of_the_key;
};

TEST(ConsoleWindowsRules, KeyPressReadWholeAndNoMore)
{
    const key_case cases[] = {
        {"a letter", {'q', 'x'}, 2, 1, no_lead_byte, 1},
        {"Enter", {'\r'}, 1, 1, no_lead_byte, 1},
        {"an arrow key", {0xe0, 'H'}, 2, 2, no_lead_byte, 2},
        {"an arrow key, a letter typed after it", {0xe0, 'H', 'x'}, 3, 2, no_lead_byte, 2},
        {"a function key", {0, 0x3f}, 2, 2, no_lead_byte, 2},
        {"Alt and an arrow key", {0, 0x98}, 2, 2, no_lead_byte, 2},
        {"a character of code 0xE0 (à in code page 1252)", {0xe0, 'x'}, 2, 1, no_lead_byte, 1},
        {"the same, as Wine hands it out", {-32, 'x'}, 2, 1, no_lead_byte, 1},
        {"a character of code page 932 (あ)", {0x82, 0xa0, 'x'}, 3, 2, is_lead_byte_932, 2},
        {"the same, as Wine hands it out", {-126, -96, 'x'}, 3, 2, is_lead_byte_932, 2},
        {"a single-byte character of code page 932 (ｱ)", {0xb1, 'x'}, 2, 1, is_lead_byte_932, 1},
        {"a lead byte of code page 932 in code page 437 (é)", {0x82, 'x'}, 2, 1, no_lead_byte, 1},
    };
    for (const auto& key : cases) {
        // Replaces the whole state, the position included, so that no case starts where the one
        // before stopped.
        keyboard = {key.codes, key.queued, key.held, 0};
        const int first = rules::read_key(read_scripted_code, scripted_code_ready, key.is_lead_byte);
        // Compared as queued, sign included: Wine's -32 has to come back as -32, not as 224.
        EXPECT_EQ(first, key.codes.front()) << key.what;
        // A smaller count would leave half a key for the next read; a larger one would swallow
        // what was typed after it.
        EXPECT_EQ(keyboard.next, key.codes_of_the_key) << key.what;
    }
}

struct write_error_case {
    const char* what;
    unsigned long error;
    bool reader_gone;
};

// Full disks, a bad handle and error 0 are failures too, but must not pass for a reader that went
// away.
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
