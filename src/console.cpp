#include "platform_io.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "console.h"

namespace khayyam {

namespace {

// The same numbers on every system the program runs on.
constexpr int standard_output = 1;
constexpr int standard_error = 2;

int write_all(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        int error = 0;
        const std::size_t written = write_some(descriptor, text, error);
        if (written == 0) {
            // A write that takes nothing would be tried for ever.
            return error != 0 ? error : EIO;
        }
        text.remove_prefix(written);
    }
    return 0;
}

// What one read of standard input gave and has not been handed out yet.
struct input_buffer {
    std::array<unsigned char, 4096> bytes{};
    std::size_t next = 0;
    std::size_t end = 0;
};
input_buffer unread_input;

}  // namespace

int read_standard_input()
{
    input_buffer& input = unread_input;
    if (input.next == input.end) {
        const std::size_t count = read_some_input(input.bytes.data(), input.bytes.size());
        // At the end nothing is left over, for a later read to hand out.
        input.next = 0;
        input.end = count;
        if (count == 0) {
            return -1;
        }
    }
    return input.bytes[input.next++];
}

void forget_standard_input()
{
    unread_input.next = 0;
    unread_input.end = 0;
}

int write_standard_output(std::string_view text)
{
    return write_all(standard_output, text);
}

int write_standard_error(std::string_view text)
{
    return write_all(standard_error, text);
}

}  // namespace khayyam
