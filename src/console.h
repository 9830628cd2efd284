#pragma once

#include <string_view>

// What the program needs of the console. Three kinds of file implement it:
// console.cpp the reading of standard input, the same on every platform; a
// platform's platform_io_*.cpp the writing, and its key_wait_*.cpp the key
// wait (POSIX or Windows, one of each in a build).
namespace khayyam {

// The shapes of these functions, which the dialogue and the command line
// take, so that the tests can give them their own. A writer returns 0 when
// it wrote all, else why it could not (an errno value).
using input_reader = int (*)();
using output_writer = int (*)(std::string_view text);
using getch_function = int (*)();

// The next byte of standard input (0 to 255), or -1 at its end or when it
// cannot be read. Reads as much as is there at once and hands it out a byte
// at a time.
int read_standard_input();

// Forgets what has been read of standard input and not yet handed out, so
// that the next read starts from what the descriptor holds: for a test that
// puts another input in place of the last one.
void forget_standard_input();

// Writes `text` to standard output at once, with no buffering, so that it is
// on the screen (or in the pipe) when this returns. Returns 0, or why it
// could not all be written (an errno value).
int write_standard_output(std::string_view text);

// The same for standard error.
int write_standard_error(std::string_view text);

// Waits for one key press on the console keyboard, without echo and without
// waiting for Enter, and returns its first byte. Returns -1 at once when there
// is no keyboard to wait for (standard input is a file or a pipe).
int getch();

}  // namespace khayyam
