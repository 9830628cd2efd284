#include "console.h"

#include <conio.h>
#include <io.h>

#include <array>
#include <cstddef>
#include <cstdio>

namespace khayyam {

int read_standard_input()
{
    // What one read gave and has not been handed out yet. The C runtime's
    // text mode turns each CR LF into a line feed, and ends the input at
    // Ctrl-Z.
    static std::array<unsigned char, 4096> input{};
    static std::size_t next = 0;
    static std::size_t end = 0;
    if (next == end) {
        const int count = _read(0, input.data(), static_cast<unsigned>(input.size()));
        if (count <= 0) {
            return -1;
        }
        next = 0;
        end = static_cast<std::size_t>(count);
    }
    return input[next++];
}

namespace {

// Through the C runtime, whose text mode turns each line feed into CR LF.
bool write_stream(std::FILE* stream, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

bool write_standard_output(std::string_view text)
{
    return write_stream(stdout, text);
}

bool write_standard_error(std::string_view text)
{
    return write_stream(stderr, text);
}

int getch()
{
    const int key = _getch();
    // Arrow and function keys come as a prefix and a second code: take both,
    // so that the key press is read whole.
    if (key == 0 || key == 0xe0) {
        _getch();
    }
    return key;
}

}  // namespace khayyam
