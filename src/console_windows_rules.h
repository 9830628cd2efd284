#pragma once

// What the Windows console code decides from what Windows tells it, kept
// apart from the calls, in Windows' own values, so that a test on any
// machine can reach it. The Windows build checks the values against its
// headers.
namespace khayyam::windows_rules {

constexpr unsigned long file_type_char = 0x0002;         // FILE_TYPE_CHAR
constexpr unsigned long error_broken_pipe = 109;         // ERROR_BROKEN_PIPE
constexpr unsigned long error_no_data = 232;             // ERROR_NO_DATA: the pipe is being closed
constexpr unsigned long error_pipe_not_connected = 233;  // ERROR_PIPE_NOT_CONNECTED

// The key wait waits only when standard input is the console's keyboard: a
// character device that answers as a console does. A file or a pipe is no
// keyboard, nor is NUL, a character device but no console.
constexpr bool is_console_keyboard(unsigned long file_type, bool has_console_mode)
{
    return file_type == file_type_char && has_console_mode;
}

// The console's _getch hands out a key press a code at a time. A key with no
// character (an arrow, a function key) comes as 0 or 0xE0 and a second code,
// a character of a double-byte code page as a lead byte and a second byte;
// the second is ready at once, in the C runtime or the console. A character
// whose own code is 0xE0 (à in code page 1252, р in 866) has no second code:
// after it nothing is waited for. Codes are taken as bytes: Wine hands out
// characters beyond ASCII as negative numbers.
using read_code_function = int (*)();
using code_ready_function = bool (*)();
using lead_byte_function = bool (*)(unsigned char);

constexpr bool may_have_second_code(unsigned char code, bool is_lead_byte)
{
    return code == 0 || code == 0xe0 || is_lead_byte;
}

// Reads one key press whole and returns its first code.
inline int read_key(read_code_function read_code, code_ready_function code_ready, lead_byte_function is_lead_byte)
{
    const int first = read_code();
    const auto code = static_cast<unsigned char>(first);
    if (may_have_second_code(code, is_lead_byte(code)) && code_ready()) {
        read_code();
    }
    return first;
}

// Whether a write failed because the reader of the pipe went away. Windows
// says so in each of these ways (Wine in the last).
constexpr bool is_reader_gone(unsigned long error)
{
    return error == error_broken_pipe || error == error_no_data || error == error_pipe_not_connected;
}

// The status the program ends with, quietly, when its reader has gone: what
// a POSIX shell shows for one that SIGPIPE ended (128 + 13).
constexpr int reader_gone_status = 141;

}  // namespace khayyam::windows_rules
