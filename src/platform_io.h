#pragma once

#include <cstddef>
#include <string_view>

// What each platform gives the console: one read or write of a standard
// descriptor, made its own way (platform_io_posix.cpp, platform_io_windows.cpp).
// The reading and writing around them are shared: the read buffer in
// console.cpp, the write loop in write_loop.h.
namespace khayyam {

// Reads up to `size` bytes of standard input into `bytes`. Returns how many
// it read, at least 1, or 0 at the end of the input or when it cannot be read.
std::size_t read_some_input(unsigned char* bytes, std::size_t size);

// Writes the start of `text` (not empty) to `descriptor`. Returns how many
// bytes it took, at least 1, or 0 when it took none: `error` then holds why
// (an errno value), or 0 when the system gave no reason.
std::size_t write_some(int descriptor, std::string_view text, int& error);

}  // namespace khayyam
