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
